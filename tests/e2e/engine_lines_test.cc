// The lines of runs that the engine's side refuses, through the built program: a full
// output folder or temporary folder, and documents that are not text documents, cold and
// warm. (The limits' lines are in engine_life_test.cc.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/converter.h"
#include "e2e/spare_support.h"
#include "e2e/warm_spares.h"
#include "support/temp_folder.h"

namespace qjbconv {
namespace {

// A file system of its own (a tmpfs of `size`), filled to its last byte by one file, for
// as long as the test holds it.
class FullFolder {
 public:
  explicit FullFolder(const std::string& size) {
    const std::string options = "size=" + size + ",mode=0700";
    if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      error_ = errno;
      return;
    }
    mounted_ = true;
    const int fd = ::open(fill().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string chunk(64 * 1024, 'x');
    for (std::size_t piece = chunk.size(); piece > 0; piece /= 2) {
      while (::write(fd, chunk.data(), piece) == static_cast<ssize_t>(piece)) {
      }
    }
    ::close(fd);
  }
  ~FullFolder() {
    if (mounted_) ::umount2(folder_.path().c_str(), MNT_DETACH);
  }
  FullFolder(const FullFolder&) = delete;
  FullFolder& operator=(const FullFolder&) = delete;

  // Why it is not there: the tests need to mount a file system (root's right).
  [[nodiscard]] std::string notMounted() const {
    return mounted_ ? std::string()
                    : "cannot mount a tmpfs at " + folder_.path().string() + " (" +
                          std::strerror(error_) + "): run the engine tests as root";
  }
  [[nodiscard]] bool full() const {
    const char byte = 'x';
    const int fd = ::open((folder_.path() / "probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool refused = fd < 0 || ::write(fd, &byte, 1) != 1;
    if (fd >= 0) ::close(fd);
    fs::remove(folder_.path() / "probe");
    return refused;
  }
  // What is in it besides the file that fills it.
  [[nodiscard]] std::vector<fs::path> leftInIt() const {
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      if (entry.path() != fill()) left.push_back(entry.path());
    }
    return left;
  }
  [[nodiscard]] const fs::path& path() const { return folder_.path(); }

 private:
  [[nodiscard]] fs::path fill() const { return folder_.path() / "fill"; }

  TempFolder folder_;
  bool mounted_ = false;
  int error_ = 0;
};

const struct {
  const char* code;
  const char* extension;
} kFormats[] = {{"16", ".docx"}, {"17", ".pdf"}, {"23", ".odt"}};

// The engine's store fails when its stream of the output is refused a write: the line is
// the file system's, for every format alike (the PDF export tells it otherwise).
TEST(FullFolders, AnOutputFolderWithNoRoomIsToldAsTheOutputsDiskFull) {
  const FullFolder out("256k");
  ASSERT_EQ(out.notMounted(), "");
  ASSERT_TRUE(out.full());
  const Converter converter;
  const auto input = document("layout.docx");
  for (const auto& [code, extension] : kFormats) {
    SCOPED_TRACE(code);
    const auto output = out.path() / (std::string("out") + extension);
    const auto result = converter.convert(input, output, code);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.standardError, "qjbconv: cannot write " + output.string() + ": disk full\n");
    EXPECT_EQ(out.leftInIt(), std::vector<fs::path>{});
  }
  converter.expectNothingLeft();
}

// The engine writes its own files where it writes a document's parts: a temporary folder
// with no room is named, and the document is not blamed.
TEST(FullFolders, AFullTemporaryFolderIsNamed) {
  const FullFolder temporary("2m");
  ASSERT_EQ(temporary.notMounted(), "");
  ASSERT_TRUE(temporary.full());
  Converter converter;
  converter.extraEnvironment.push_back("TMPDIR=" + temporary.path().string());
  const TempFolder docs;
  const auto input = document("layout.docx");
  for (const auto& [code, extension] : kFormats) {
    SCOPED_TRACE(code);
    const auto output = docs.path() / (std::string("out") + extension);
    const auto result = converter.convert(input, output, code);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.standardError,
              "qjbconv: cannot convert " + input.string() + ": the temporary folder " +
                  temporary.path().string() +
                  " is full (free space there, or set TMPDIR to a folder with room)\n");
    EXPECT_FALSE(fs::exists(output));
    // The engine's folder goes with the run, however it ended.
    EXPECT_EQ(temporary.leftInIt(), std::vector<fs::path>{});
  }
  converter.expectNothingLeft();
}

struct OtherDocumentCase {
  const char* name;
  const char* what;
};

// Shown by its document's name.
void PrintTo(const OtherDocumentCase& kind, std::ostream* out) {
  *out << kind.name;
}

// Spreadsheets, presentations, drawings and formulas, in the formats a word processor
// meets them in (tests/data/make_other_documents.py): refused for every format asked for,
// also by an engine without their filters, which knows them by what they say of
// themselves.
class OtherDocuments : public ::testing::TestWithParam<OtherDocumentCase> {};

TEST_P(OtherDocuments, AreRefusedAsWhatTheyAreForEveryFormat) {
  const Converter converter;
  const TempFolder docs;
  const auto input = document(GetParam().name);
  for (const auto& [code, extension] : kFormats) {
    SCOPED_TRACE(code);
    const auto output = docs.path() / (std::string("out") + extension);
    const auto result = converter.convert(input, output, code);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.standardError, "qjbconv: cannot convert " + input.string() + ": it is " +
                                        GetParam().what + ", not a text document\n");
    EXPECT_FALSE(fs::exists(output));
  }
  converter.expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Kinds, OtherDocuments,
                         ::testing::Values(OtherDocumentCase{"spreadsheet.ods", "a spreadsheet"},
                                           OtherDocumentCase{"spreadsheet.xlsx", "a spreadsheet"},
                                           OtherDocumentCase{"spreadsheet.xls", "a spreadsheet"},
                                           OtherDocumentCase{"presentation.odp", "a presentation"},
                                           OtherDocumentCase{"presentation.pptx", "a presentation"},
                                           OtherDocumentCase{"presentation.ppt", "a presentation"},
                                           OtherDocumentCase{"drawing.odg", "a drawing"},
                                           OtherDocumentCase{"formula.odf", "a formula"}));

// Judged by its bytes, a workbook draws on no other file, so a spare loads it: through
// the same code as a cold run, with the same line.
TEST_F(WarmSpares, ASpareRefusesASpreadsheetAsAColdRunDoes) {
  ASSERT_TRUE(firstRunConverts());
  std::set<std::string> seen;
  for (const char* name : {"spreadsheet.xlsx", "presentation.odp"}) {
    SCOPED_TRACE(name);
    const auto spare = awaitSpare(converter, seen);
    ASSERT_TRUE(spare.has_value()) << "no spare was left for the next run";
    seen.insert(*spare);
    const auto input = document(name);
    const auto output = docs.path() / "out.pdf";
    const auto result = converter.convert(input, output, "17");
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.standardError,
              "qjbconv: cannot convert " + input.string() + ": it is " +
                  (name == std::string("spreadsheet.xlsx") ? "a spreadsheet" : "a presentation") +
                  ", not a text document\n");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(waitingSpares(converter.shelf()).count(*spare)) << "the spare was not claimed";
  }
}

// A spare writes into the run's staged output: the file system's refusal reaches the run
// with its number, and the line is a cold run's.
TEST_F(WarmSpares, ASpareTellsAFullOutputFolderAsAColdRunDoes) {
  const FullFolder out("256k");
  ASSERT_EQ(out.notMounted(), "");
  ASSERT_TRUE(firstRunConverts());
  std::set<std::string> seen;
  for (const auto& [code, extension] : kFormats) {
    SCOPED_TRACE(code);
    const auto spare = awaitSpare(converter, seen);
    ASSERT_TRUE(spare.has_value()) << "no spare was left for the next run";
    seen.insert(*spare);
    ASSERT_TRUE(out.full());
    const auto output = out.path() / (std::string("out") + extension);
    const auto result = converter.convert(document("sources/heading.rtf"), output, code);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.standardError, "qjbconv: cannot write " + output.string() + ": disk full\n");
    EXPECT_EQ(out.leftInIt(), std::vector<fs::path>{});
    EXPECT_FALSE(waitingSpares(converter.shelf()).count(*spare)) << "the spare was not claimed";
  }
}

}  // namespace
}  // namespace qjbconv

#pragma once
// One converter of the tests in a folder of its own, run as a caller runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/utf8.h"
#include "engine/uno/pipe_names.h"
#include "support/eventually.h"
#include "support/package_parts.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace qjbconv {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

// The test documents: hand-written RTF and HTML in sources/, and the DOCX, ODT and DOC
// that tests/data/make_documents.sh made from them.
inline fs::path document(const std::string& name) {
  return fs::path(QJBCONV_SOURCE_DIR) / "tests" / "data" / name;
}

// The text of a UTF-16LE file (with or without its byte-order mark), as UTF-8.
inline std::string utf16leToUtf8(const std::string& bytes) {
  std::u16string text;
  std::size_t i = bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE' ? 2 : 0;
  for (; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return toUtf8(text);
}

// One converter in a folder of its own, with an engine cache of its own so that the
// processes and profiles of a test can be told from any other's.
class Converter {
 public:
  Converter() : exe_(testing::installConverter(app_.path())), pipesBefore_(ourPipes()) {}

  std::vector<std::string> environment() const {
    auto environment = extraEnvironment;
    for (const std::string& own :
         {"XDG_CACHE_HOME=" + cache_.path().string(), "TMPDIR=" + temp_.path().string()}) {
      const auto name = own.substr(0, own.find('=') + 1);
      if (std::none_of(environment.begin(), environment.end(),
                       [&](const std::string& set) { return set.starts_with(name); }))
        environment.push_back(own);
    }
    return environment;
  }

  std::vector<std::string> extraEnvironment;   // "NAME=value" for the runs, over the above
  std::vector<testing::ResourceLimit> limits;  // the runs' resource limits, as a caller sets

  void writeJob(const fs::path& input, const fs::path& output, const std::string& code) const {
    std::ofstream(jobFile(), std::ios::binary)
        << input.string() << "|" << output.string() << "|" << code << "|0\r\n";
  }

  testing::ProgramResult convert(const fs::path& input, const fs::path& output,
                                 const std::string& code) const {
    writeJob(input, output, code);
    return testing::runProgram(exe_, app_.path(), environment(), limits);
  }

  std::unique_ptr<testing::RunningProgram> start(const fs::path& input, const fs::path& output,
                                                 const std::string& code) const {
    writeJob(input, output, code);
    return std::make_unique<testing::RunningProgram>(exe_, app_.path(), environment(), limits);
  }

  // The text of a document, read back through the converter as Unicode text.
  std::string textOf(const fs::path& document) const {
    if (document.extension() == ".pdf") {
      const auto text = document.string() + ".txt";
      const std::string command = "pdftotext -enc UTF-8 '" + document.string() + "' '" + text + "'";
      if (std::system(command.c_str()) != 0) return {};
      return testing::readAll(text);
    }
    const auto text = document.string() + ".round.txt";
    convert(document, text, "7");
    return utf16leToUtf8(testing::readAll(text));
  }

  // Leaves spares for `seconds` after each run: the keeper's program beside the converter.
  void keepWarmSpares(int seconds) {
    fs::copy_file(QJBCONV_KEEPER, app_.path() / "qjbconv-keeper",
                  fs::copy_options::overwrite_existing);
    extraEnvironment.push_back("QJBCONV_WARM=" + std::to_string(seconds));
  }
  // The running keeper of this converter's spares, if any.
  std::vector<pid_t> keepers() const {
    return testing::processesMentioning((app_.path() / "qjbconv-keeper").string());
  }
  fs::path shelf() const { return cache_.path() / "qjbconv" / "spares"; }

  bool jobFileGone() const { return !fs::exists(jobFile()); }
  fs::path jobFile() const { return app_.path() / "WORK.QJB"; }
  const fs::path& cache() const { return cache_.path(); }
  const fs::path& temp() const { return temp_.path(); }
  const fs::path& program() const { return exe_; }

  // What an instance may leave behind: engine processes, their pipes, private profiles.
  void expectNothingLeft() const {
    EXPECT_TRUE(testing::eventually(
        [&] { return testing::processesMentioning(cache_.path().string()).empty(); },
        std::chrono::seconds(10)));
    for (const auto& entry : fs::recursive_directory_iterator(cache_.path())) {
      const auto name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with("run-") || name.starts_with("template-build-")) << entry.path();
    }
    // The engine's temporary folder is the run's own, and goes with it.
    for (const auto& entry : fs::directory_iterator(temp_.path())) {
      std::string held;  // what was left in it, to tell whose it was
      std::error_code error;
      for (auto it = fs::recursive_directory_iterator(entry.path(), error);
           !error && it != fs::recursive_directory_iterator() && held.size() < 2000;
           it.increment(error))
        held += "\n  " + it->path().string();
      ADD_FAILURE() << entry.path() << held;
    }
    for (const auto& name : ourPipes()) {
      // Other tests may run engines meanwhile: a new pipe belongs to a live engine, or is
      // gone once its engine has ended (its owner removes it right after). An engine being
      // killed stops showing its command line when its main thread ends, which on a busy
      // machine can be a while before the whole process has, and while it ends its command
      // line may show in one look and not in the next: a pipe is left behind only when no
      // look in 10 s finds it gone or named by a process.
      if (pipesBefore_.count(name)) continue;
      const auto orphaned = [&] {
        return fs::exists(fs::path(engine::kSharedPipeFolder) / name) &&
               testing::processesMentioning(name.substr(name.find(engine::kConnectionPipePrefix)))
                   .empty();
      };
      EXPECT_TRUE(testing::eventually([&] { return !orphaned(); }, std::chrono::seconds(10)))
          << name;
    }
  }

 private:
  static std::set<std::string> ourPipes() {
    const fs::path like =
        engine::pipeFiles(engine::kSharedPipeFolder, engine::kConnectionPipePrefix)[0];
    const std::string prefix = like.filename().string();
    std::set<std::string> pipes;
    for (const auto& entry : fs::directory_iterator(like.parent_path())) {
      const auto name = entry.path().filename().string();
      if (name.starts_with(prefix)) pipes.insert(name);
    }
    return pipes;
  }

  TempFolder app_;
  TempFolder cache_;
  TempFolder temp_;  // the converter's TMPDIR
  fs::path exe_;
  std::set<std::string> pipesBefore_;
};

// A 1x1 PNG.
inline const unsigned char kPngBytes[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
    0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
inline const std::string kPng(reinterpret_cast<const char*>(kPngBytes), sizeof kPngBytes);

// An RTF that keeps the engine busy for a few seconds and takes it past 200 MB (with the
// paragraphs it has by default).
inline std::string bigRtf(int paragraphs = 60000) {
  std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}\n";
  for (int i = 0; i < paragraphs; ++i)
    rtf += "{\\pard Paragraph " + std::to_string(i) + " to keep the engine busy\\par}\n";
  return rtf + "}\n";
}

// The number of pictures in an output: media parts of a DOCX or ODT package, images of a
// PDF.
inline int picturesIn(const fs::path& output) {
  if (output.extension() == ".pdf") {
    const auto listing = output.string() + ".pictures";
    const std::string command =
        "pdfimages -list '" + output.string() + "' | tail -n +3 | wc -l > '" + listing + "'";
    if (std::system(command.c_str()) != 0) return -1;
    return std::stoi(testing::readAll(listing));
  }
  const auto names = testing::partNames(output);
  return static_cast<int>(std::count_if(names.begin(), names.end(), [](const std::string& name) {
    return (name.starts_with("word/media/") || name.starts_with("Pictures/")) &&
           !name.ends_with('/');
  }));
}

}  // namespace qjbconv

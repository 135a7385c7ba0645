// The lines of the built program about its job, before any engine starts: a job file in
// UTF-16 or marked UTF-8 is read as such, names that no file can have or that lead to
// something other than a plain file say why, and what a line cannot show is escaped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"
#include "support/temp_folder.h"

namespace qjbconv {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;
using namespace std::string_literals;

// UTF-8 to UTF-16 bytes in either order, with the mark.
std::string utf16(const std::string& utf8, bool bigEndian) {
  std::u16string text;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : 2;  // the tests' text needs no more
    char16_t unit = extra == 0 ? b : extra == 1 ? (b & 0x1F) : (b & 0x0F);
    for (int k = 1; k <= extra; ++k)
      unit = static_cast<char16_t>((unit << 6) | (utf8[i + k] & 0x3F));
    text.push_back(unit);
    i += static_cast<std::size_t>(extra) + 1;
  }
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

class JobLines : public ::testing::Test {
 protected:
  TempFolder app;
  TempFolder docs;
  fs::path exe = testing::installConverter(app.path());

  // The job written as `bytes`, run; what it said, after its status is checked.
  std::string said(const std::string& bytes, int status = 2) {
    app.write("WORK.QJB", bytes);
    const auto result = testing::runProgram(exe, docs.path());
    EXPECT_EQ(result.exitStatus, status) << result.standardError;
    EXPECT_FALSE(fs::exists(app.path() / "WORK.QJB"));
    return result.standardError;
  }
};

// As PowerShell's "Out-File" and Notepad write text; before, the line was read as bytes.
TEST_F(JobLines, AJobFileMarkedAsUtf16OrUtf8IsReadAsSuch) {
  const std::string input = (docs.path() / "r\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC.rtf").string();
  const std::string line = input + "|" + (docs.path() / "out.docx").string() + "|16|0\r\n";
  const struct {
    const char* what;
    std::string job;
  } cases[] = {
      {"UTF-16, little-endian", utf16(line, false)},
      {"UTF-16, big-endian", utf16(line, true)},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + line},
      {"UTF-8 without", line},
  };
  for (const auto& c : cases)
    EXPECT_EQ(said(c.job), "qjbconv: cannot convert " + input + ": no such document\n") << c.what;
}

TEST_F(JobLines, NamesThatCannotBeWrittenSayWhy) {
  const std::string folder = docs.path().string();
  fs::create_symlink("/dev/null", docs.path() / "null.docx");
  const struct {
    const char* what;
    std::string job, told;
  } cases[] = {
      {"a NUL in the output's name", folder + "/in.rtf|" + folder + "/o\0003.docx|16|0\r\n"s,
       "cannot write " + folder + "/o\\x003.docx: the name holds a NUL character"},
      {"a NUL in the input's name", folder + "/i\0n.rtf|"s + folder + "/o.docx|16|0\r\n"s,
       "cannot convert " + folder + "/i\\x00n.rtf: the name holds a NUL character"},
      {"a link to a device", folder + "/in.rtf|" + folder + "/null.docx|16|0\r\n",
       "cannot write " + folder + "/null.docx: it is not a plain file"},
      // The folder is resolved once for the whole job: /proc/self is the run's own. (Its
      // standard output is a file here, its input /dev/null, as below.)
      {"the run's standard input", folder + "/in.rtf|/proc/self/fd/0|16|0\r\n",
       "cannot write /proc/{pid}/fd/0: it is not a plain file"},
  };
  const int input = ::dup(0), null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_TRUE(input >= 0 && null >= 0 && ::dup2(null, 0) == 0);
  for (const auto& c : cases) {
    std::string line = said(c.job);
    const auto self = line.find("/proc/");
    if (self != std::string::npos) {
      const auto digits = line.find_first_not_of("0123456789", self + 6);
      line.replace(self + 6, digits - self - 6, "{pid}");
    }
    EXPECT_EQ(line, "qjbconv: " + c.told + "\n") << c.what;
  }
  ::dup2(input, 0);
  ::close(input);
  ::close(null);
  EXPECT_TRUE(fs::is_symlink(docs.path() / "null.docx"));
}

// Each shows as an escape, on one line; a backslash, as Windows names are written, stays.
TEST_F(JobLines, ControlCharactersInNamesAreShownEscaped) {
  const std::string folder = docs.path().string();
  const struct {
    std::string leaf, shown;
  } cases[] = {
      {"tab\there.rtf", "tab\\there.rtf"},
      {"x\x02y\x1Bz\x7F.rtf", "x\\x02y\\x1bz\\x7f.rtf"},
      {"line\xE2\x80\xA8separator.rtf", "line\\u2028separator.rtf"},
      {"back\\slash.rtf", "back/slash.rtf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(said(folder + "/" + c.leaf + "|" + folder + "/o.docx|16|0\r\n"),
              "qjbconv: cannot convert " + folder + "/" + c.shown + ": no such document\n")
        << c.shown;
  }
}

}  // namespace
}  // namespace qjbconv

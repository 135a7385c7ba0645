// Names in a job line that no file can have, or that a line cannot show as they are: a
// NUL is refused before anything is touched and Word is not started; any other control
// character is shown as its escape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "job/form1.h"

namespace qjbconv {
namespace {

using namespace std::string_literals;
using testing::FakePlatform;

const std::u16string kJob = u"C:\\app\\WORK.QJB";
const std::u16string kInput = u"C:\\docs\\in.rtf";
const std::u16string kOutput = u"C:\\docs\\out.docx";

TEST(RefusedNamesTest, ANulIsRefusedAndAControlCharacterShownEscaped) {
  const struct {
    const char* what;
    std::u16string line, told;
    bool outputStays;  // refused before the stale output is removed
  } cases[] = {
      {"a NUL in the output's name", u"C:\\docs\\in.rtf|C:\\docs\\o\0x.docx|16"s,
       u"cannot write C:\\docs\\o\\x00x.docx: the name holds a NUL character", true},
      {"a NUL in the input's name", u"C:\\docs\\i\0n.rtf|C:\\docs\\out.docx|16"s,
       u"cannot convert C:\\docs\\i\\x00n.rtf: the name holds a NUL character", true},
      {"an escape character in the input's name", u"C:\\docs\\i\x1bn.rtf|C:\\docs\\out.docx|16",
       u"cannot convert C:\\docs\\i\\x1bn.rtf: no such document", false},
  };
  for (const auto& c : cases) {
    FakePlatform fake;
    Form1 form(fake.platform);
    fake.files.addFile(kInput, u"x");
    fake.files.addFile(kOutput, u"stale");
    fake.files.addFile(kJob, c.line);
    form.Form_Load();
    EXPECT_EQ(fake.process.endings, std::vector<int>{2}) << c.what;
    EXPECT_EQ(fake.ui.toldCaller, std::vector<std::u16string>{c.told}) << c.what;
    EXPECT_TRUE(fake.automation.calls.empty()) << c.what;
    EXPECT_EQ(fake.files.exists(kOutput), c.outputStays) << c.what;
    EXPECT_FALSE(fake.files.exists(kJob)) << c.what;
  }
}

}  // namespace
}  // namespace qjbconv

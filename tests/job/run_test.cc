#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "job/form1.h"
#include "support/u16.h"

namespace qjbconv {
namespace {

using testing::FakeFileSystem;
using testing::FakePlatform;
using Calls = std::vector<std::string>;

const std::u16string kJob = u"C:\\app\\WORK.QJB";
const std::u16string kInput = u"C:\\docs\\in.rtf";
const std::u16string kOutput = u"C:\\docs\\out.docx";

// The member calls of one whole conversion, in order, with the kinds of their arguments.
Calls conversionCalls(const std::string& input, const std::string& output,
                      const std::string& code) {
  return {"create Word.Application",
          "application.Visible = boolean False",
          "application.DisplayAlerts = integer16 0",
          "application.Version",
          "application.AutomationSecurity = integer32 3",
          "application.Documents",
          "documents.Open(text& " + input +
              ", boolean False, boolean True, boolean False, text qjbconv-no-password, missing, "
              "boolean False, text qjbconv-no-password, missing, missing, missing, boolean False, "
              "boolean False, missing, boolean True)",
          "document.SaveAs2(text& " + output + ", integer32& " + code + ")",
          "document.Close(boolean False)",
          "application.Quit()"};
}

class RunTest : public ::testing::Test {
 protected:
  FakePlatform fake;
  Form1 form{fake.platform};

  void SetUp() override {
    fake.files.addFile(kInput, u"{\\rtf1 hello}");
    fake.files.addFile(kOutput, u"stale");
  }
  void job(const std::u16string& line) { fake.files.addFile(kJob, line); }
  // Runs the job; the failure number that leaves the run, or 0.
  int run() {
    try {
      form.Form_Load();
    } catch (const Failure& failure) {
      return failure.number();
    }
    return 0;
  }
};

TEST_F(RunTest, ConvertsThenRemovesTheJobFileAndEnds) {
  job(u"C:\\docs\\in.rtf|C:\\docs\\out.docx|12|1|\r\nC:\\other.rtf|C:\\x|0|\r\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.automation.calls, conversionCalls("C:\\docs\\in.rtf", "C:\\docs\\out.docx", "12"));
  EXPECT_EQ(fake.files.content(kOutput), u"converted");
  EXPECT_FALSE(fake.files.exists(kJob));
  EXPECT_EQ(fake.files.removed, (std::vector<std::u16string>{kOutput, kJob}));
  EXPECT_EQ(fake.process.endings, std::vector<int>{0});
  EXPECT_TRUE(fake.ui.messages.empty());
  EXPECT_EQ(fake.automation.liveObjects(), 0);
}

TEST_F(RunTest, FieldsAreTrimmedOfSpacesRoundedAndDefaulted) {
  struct Case {
    std::u16string line;
    std::string input, output, code;
  } cases[] = {
      {u"  C:\\docs\\in.rtf  | C:\\docs\\out.docx |16", "C:\\docs\\in.rtf", "C:\\docs\\out.docx",
       "16"},
      {u"C:\\docs\\in.rtf|C:\\docs\\out.docx", "C:\\docs\\in.rtf", "C:\\docs\\out.docx", "0"},
      {u"C:\\docs\\in.rtf|C:\\docs\\out.docx|12.5|", "C:\\docs\\in.rtf", "C:\\docs\\out.docx",
       "12"},
      {u"C:\\docs\\in.rtf|C:\\docs\\out.docx|13.5", "C:\\docs\\in.rtf", "C:\\docs\\out.docx", "14"},
      {u"C:\\docs\\in.rtf|C:\\docs\\out.docx|pdf", "C:\\docs\\in.rtf", "C:\\docs\\out.docx", "0"},
      {u"C:\\docs\\in.rtf|C:\\docs\\out.docx|&H11", "C:\\docs\\in.rtf", "C:\\docs\\out.docx", "17"},
      // A leading "|" loses the empty first field.
      {u"|C:\\docs\\in.rtf|C:\\docs\\out.docx|6", "C:\\docs\\in.rtf", "C:\\docs\\out.docx", "6"},
  };
  for (const auto& c : cases) {
    FakePlatform local;
    Form1 localForm(local.platform);
    local.files.addFile(kInput, u"x");
    local.files.addFile(kJob, c.line);
    localForm.Form_Load();
    EXPECT_EQ(local.automation.calls, conversionCalls(c.input, c.output, c.code))
        << testing::printable(c.line);
  }
}

TEST_F(RunTest, TabsAroundAPathStayPartOfIt) {
  job(u"\tC:\\docs\\in.rtf|C:\\docs\\out.docx|12");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(fake.automation.calls.empty());  // no such input: nothing converted
  EXPECT_FALSE(fake.files.exists(kOutput));    // the output was still removed
  EXPECT_FALSE(fake.files.exists(kJob));
}

TEST_F(RunTest, NoJobFileTouchesNothing) {
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(fake.files.reads.empty());
  EXPECT_TRUE(fake.files.removed.empty());
  EXPECT_TRUE(fake.automation.calls.empty());
  EXPECT_TRUE(fake.ui.messages.empty());
  EXPECT_EQ(fake.process.endings, std::vector<int>{0});
}

TEST_F(RunTest, EmptyJobFileStopsWithSixtyTwoAndKeepsEveryFile) {
  job(u"");
  EXPECT_EQ(run(), 62);
  EXPECT_TRUE(fake.files.exists(kJob));
  EXPECT_TRUE(fake.files.exists(kOutput));
  EXPECT_TRUE(fake.process.endings.empty());
}

TEST_F(RunTest, AnEmptyFirstLineRemovesOnlyTheJobFile) {
  job(u"\r\nC:\\docs\\in.rtf|C:\\docs\\out.docx|12|\r\n");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.files.removed, std::vector<std::u16string>{kJob});
  EXPECT_TRUE(fake.automation.calls.empty());
}

TEST_F(RunTest, AFormatCodeBeyondThirtyTwoBitsStopsBeforeTheOutputIsTouched) {
  job(u"C:\\docs\\in.rtf|C:\\docs\\out.docx|9e99|0");
  EXPECT_EQ(run(), 6);
  EXPECT_TRUE(fake.files.exists(kOutput));
  EXPECT_TRUE(fake.files.exists(kJob));
  EXPECT_TRUE(fake.automation.calls.empty());
}

TEST_F(RunTest, AMissingInputStillRemovesTheOutputAndTheJobFile) {
  job(u"C:\\docs\\missing.rtf|C:\\docs\\out.docx|12");
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(fake.files.exists(kOutput));
  EXPECT_FALSE(fake.files.exists(kJob));
  EXPECT_TRUE(fake.automation.calls.empty());
}

TEST_F(RunTest, AWildcardOutputPathDeletesNothingBeforehand) {
  fake.files.addFile(u"C:\\docs\\other.docx", u"keep");
  job(u"C:\\docs\\in.rtf|C:\\docs\\*.docx|12");
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(fake.files.exists(u"C:\\docs\\other.docx"));
  EXPECT_TRUE(fake.files.exists(kOutput));
  EXPECT_EQ(fake.files.removed, std::vector<std::u16string>{kJob});
  EXPECT_EQ(fake.automation.calls, conversionCalls("C:\\docs\\in.rtf", "C:\\docs\\*.docx", "12"));
}

TEST_F(RunTest, AnOutputThatIsTheInputIsConvertedOverNotDeleted) {
  job(u"C:\\docs\\in.rtf|C:/docs/in.rtf|6");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.automation.calls, conversionCalls("C:\\docs\\in.rtf", "C:/docs/in.rtf", "6"));
  EXPECT_EQ(fake.files.content(kInput), u"converted");
  EXPECT_EQ(fake.files.removed, std::vector<std::u16string>{kJob});
}

TEST_F(RunTest, AnOldWordIsQuitWithoutOpeningAnything) {
  fake.automation.version = Variant::text(u"11.0");
  job(u"C:\\docs\\in.rtf|C:\\docs\\out.docx|12");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.automation.calls,
            (Calls{"create Word.Application", "application.Visible = boolean False",
                   "application.DisplayAlerts = integer16 0", "application.Version",
                   "application.Quit()"}));
  EXPECT_FALSE(fake.files.exists(kOutput));
  EXPECT_FALSE(fake.files.exists(kJob));
}

TEST_F(RunTest, VersionTwelveGoesOnAndANumberVersionIsReadByItsText) {
  for (const auto& version : {Variant::text(u"12.0"), Variant::number(16), Variant::text(u"12")}) {
    FakePlatform local;
    Form1 localForm(local.platform);
    local.automation.version = version;
    local.files.addFile(kInput, u"x");
    EXPECT_TRUE(localForm.ConvertRTFtoDOCX(kInput, kOutput, 12, false));
  }
  for (const auto& version :
       {Variant::text(u"Word"), Variant::text(u""), Variant(), Variant::number(11.9)}) {
    FakePlatform local;
    Form1 localForm(local.platform);
    local.automation.version = version;
    local.files.addFile(kInput, u"x");
    EXPECT_FALSE(localForm.ConvertRTFtoDOCX(kInput, kOutput, 12, false));
    EXPECT_EQ(local.automation.calls.back(), "application.Quit()");
  }
}

TEST_F(RunTest, AFailingMemberClosesTheDocumentAndQuitsWord) {
  struct Case {
    std::u16string member;
    Calls tail;  // the calls after the failing one
    bool saved;
  } cases[] = {
      {u"Word.Application", {}, false},
      {u"Visible", {"application.Quit()"}, false},
      {u"Version", {"application.Quit()"}, false},
      {u"AutomationSecurity", {"application.Quit()"}, false},
      {u"Open", {"application.Quit()"}, false},
      {u"SaveAs2", {"document.Close(boolean False)", "application.Quit()"}, false},
      {u"Close", {"document.Close(boolean False)", "application.Quit()"}, true},
      {u"Quit", {"application.Quit()"}, true},
  };
  for (const auto& c : cases) {
    FakePlatform local;
    Form1 localForm(local.platform);
    local.files.addFile(kInput, u"x");
    local.automation.failAt(c.member, 440, 1);
    EXPECT_FALSE(localForm.ConvertRTFtoDOCX(kInput, kOutput, 12, false))
        << testing::printable(c.member);
    const auto& calls = local.automation.calls;
    ASSERT_GE(calls.size(), c.tail.size());
    EXPECT_EQ(Calls(calls.end() - static_cast<long>(c.tail.size()), calls.end()), c.tail)
        << testing::printable(c.member);
    EXPECT_EQ(local.files.exists(kOutput), c.saved);
    EXPECT_EQ(local.automation.liveObjects(), 0);
  }
}

TEST_F(RunTest, AFailureWhileCleaningUpAfterAFailureStopsTheRun) {
  fake.automation.failAt(u"SaveAs2", 440);
  fake.automation.failAt(u"Close", 440);
  job(u"C:\\docs\\in.rtf|C:\\docs\\out.docx|12");
  EXPECT_EQ(run(), 440);
  EXPECT_TRUE(fake.files.exists(kJob));
  EXPECT_FALSE(fake.files.exists(kOutput));
}

TEST_F(RunTest, AfterTheVersionTestAFailingQuitIsTriedOnceMore) {
  fake.automation.version = Variant::text(u"11.0");
  fake.automation.failAt(u"Quit", 440, 1);
  EXPECT_FALSE(form.ConvertRTFtoDOCX(kInput, kOutput, 12, false));
  EXPECT_EQ(fake.automation.calls.back(), "application.Quit()");
  EXPECT_EQ(fake.automation.calls.end()[-2], "application.Quit()");

  FakePlatform twice;
  Form1 twiceForm(twice.platform);
  twice.files.addFile(kInput, u"x");
  twice.automation.version = Variant::text(u"11.0");
  twice.automation.failAt(u"Quit", 440, 2);
  EXPECT_THROW((void)twiceForm.ConvertRTFtoDOCX(kInput, kOutput, 12, false), Failure);
}

TEST_F(RunTest, ConversionDoesNotStartWordForAMissingInput) {
  EXPECT_FALSE(form.ConvertRTFtoDOCX(u"C:\\nothing.rtf", kOutput, 12, true));
  EXPECT_TRUE(fake.automation.calls.empty());
}

TEST_F(RunTest, AJobNotConvertedEndsWithTwoAndTellsTheCallerWhy) {
  struct Case {
    std::string name;
    std::u16string line;
    std::u16string failingMember;
    int number;
    std::u16string description;
    std::u16string told;  // empty: converted, nothing told, status 0
  } cases[] = {
      {"converted", u"C:\\docs\\in.rtf|C:\\docs\\out.docx|16", u"", 0, u"", u""},
      {"missing input", u"C:\\docs\\none.rtf|C:\\docs\\out.docx|16", u"", 0, u"",
       u"cannot convert C:\\docs\\none.rtf: no such document"},
      {"empty first line", u"\r\nC:\\docs\\in.rtf|C:\\docs\\out.docx", u"", 0, u"",
       u"nothing to convert: the job line names no input document"},
      {"no word processor", u"C:\\docs\\in.rtf|C:\\docs\\out.docx|16", u"Word.Application", 429,
       u"",
       u"cannot convert C:\\docs\\in.rtf: the word processor cannot be started (ActiveX "
       u"component can't create object)"},
      {"password", u"C:\\docs\\in.rtf|C:\\docs\\out.docx|16", u"Open", 440,
       u"The document is password-protected",
       u"cannot convert C:\\docs\\in.rtf: the document is password-protected"},
      {"unknown code", u"C:\\docs\\in.rtf|C:\\docs\\out.docx|99", u"SaveAs2", 5,
       u"format code 99 is not supported",
       u"cannot convert C:\\docs\\in.rtf: format code 99 is not supported"},
      {"unwritable output", u"C:\\docs\\in.rtf|C:\\docs\\out.docx|16", u"SaveAs2", 70, u"",
       u"cannot write C:\\docs\\out.docx: permission denied"},
      {"failing close", u"C:\\docs\\in.rtf|C:\\docs\\out.docx|16", u"Close", 440, u"",
       u"cannot convert C:\\docs\\in.rtf: automation error"},
  };
  for (const auto& c : cases) {
    FakePlatform local;
    Form1 localForm(local.platform);
    local.files.addFile(kInput, u"x");
    local.files.addFile(kJob, c.line);
    if (!c.failingMember.empty())
      local.automation.failAt(c.failingMember, c.number, 1, c.description);
    localForm.Form_Load();
    EXPECT_EQ(local.process.endings, std::vector<int>{c.told.empty() ? 0 : 2}) << c.name;
    EXPECT_EQ(local.ui.toldCaller,
              c.told.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.told})
        << c.name;
    EXPECT_TRUE(local.ui.messages.empty()) << c.name;
    EXPECT_FALSE(local.files.exists(kJob)) << c.name;
  }
  // An old word processor: quit unopened.
  fake.automation.version = Variant::text(u"11.0");
  job(u"C:\\docs\\in.rtf|C:\\docs\\out.docx|12");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.ui.toldCaller,
            std::vector<std::u16string>{u"cannot convert C:\\docs\\in.rtf: the word processor is "
                                        u"older than version 12"});
  EXPECT_EQ(fake.process.endings, std::vector<int>{2});
}

TEST_F(RunTest, OnlyTheFieldsReadAreSplitAndALineFeedEndsTheLineWhereTheHostSaysSo) {
  // A million separators behind the fields that count change nothing.
  job(u"C:\\docs\\in.rtf|C:\\docs\\out.docx|16|0|" + std::u16string(1'000'000, u'|'));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(fake.automation.calls, conversionCalls("C:\\docs\\in.rtf", "C:\\docs\\out.docx", "16"));

  for (const bool lineFeedEnds : {false, true}) {
    FakePlatform local;
    Form1 localForm(local.platform);
    local.files.lineFeedEndsLine = lineFeedEnds;
    local.files.addFile(kInput, u"x");
    local.files.addFile(kJob, u"C:\\docs\\in.rtf|C:\\docs\\out.docx\n");
    localForm.Form_Load();
    EXPECT_EQ(local.automation.calls,
              conversionCalls("C:\\docs\\in.rtf",
                              lineFeedEnds ? "C:\\docs\\out.docx" : "C:\\docs\\out.docx\n", "0"));
  }
}

TEST_F(RunTest, TheConvertersOwnFilesAreNeverAnOutput) {
  struct Case {
    std::u16string output, told;
  } cases[] = {
      {u"C:\\app\\qjbconv.exe",
       u"cannot write C:\\app\\qjbconv.exe: it is the converter's own program"},
      {u"C:/app/WORK.QJB", u"cannot write C:/app/WORK.QJB: it is the job file"},
  };
  for (const auto& c : cases) {
    FakePlatform local;
    Form1 localForm(local.platform);
    local.files.addFile(kInput, u"x");
    local.files.addFile(u"C:\\app\\qjbconv.exe", u"program");
    local.files.addFile(kJob, kInput + u"|" + c.output + u"|16");
    localForm.Form_Load();
    EXPECT_TRUE(local.automation.calls.empty());
    EXPECT_TRUE(local.files.exists(u"C:\\app\\qjbconv.exe"));
    EXPECT_EQ(local.files.removed, std::vector<std::u16string>{kJob});  // refused before anything
    EXPECT_EQ(local.ui.toldCaller, std::vector<std::u16string>{c.told});
    EXPECT_EQ(local.process.endings, std::vector<int>{2});
  }
}

}  // namespace
}  // namespace qjbconv

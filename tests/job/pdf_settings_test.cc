// The PDF settings and the password file as the run reads them, and what the run asks of
// the word processor with them, on the fake platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "job/conversion.h"
#include "job/form1.h"
#include "job/pdf_options.h"
#include "platform/word_object_model.h"
#include "support/u16.h"

namespace qjbconv {
namespace {

using testing::FakePlatform;
using testing::u16;
using Calls = std::vector<std::string>;
using Settings = std::map<std::string, std::string>;

job::PdfSettings read(const Settings& settings) {
  return job::readPdfSettings([&](const char* name) -> std::optional<std::string> {
    const auto it = settings.find(name);
    if (it == settings.end()) return std::nullopt;
    return it->second;
  });
}

// Each field as the options hold it: "-" for unset.
std::string described(const job::PdfOptions& o) {
  const auto of = [](const auto& value) {
    return value ? std::to_string(static_cast<int>(*value)) : std::string("-");
  };
  return "a=" + of(o.pdfAPart) + " tagged=" + of(o.tagged) + " pages=" + of(o.firstPage) + ":" +
         of(o.lastPage) + " bookmarks=" + of(o.headingBookmarks) + " dpi=" + of(o.imageResolution) +
         " quality=" + of(o.imageQuality) + (o.losslessImages ? " lossless" : "");
}

TEST(PdfSettings, EachValueIsReadOnceAndAnEmptyOneIsUnset) {
  const struct {
    Settings settings;
    std::string expected;
  } cases[] = {
      {{}, "a=- tagged=- pages=-:- bookmarks=- dpi=- quality=-"},
      {{{"QJBCONV_PDF_A", ""}, {"QJBCONV_PDF_PAGES", ""}},
       "a=- tagged=- pages=-:- bookmarks=- dpi=- quality=-"},
      {{{"QJBCONV_PDF_A", "1b"}}, "a=1 tagged=- pages=-:- bookmarks=- dpi=- quality=-"},
      {{{"QJBCONV_PDF_A", "3b"}, {"QJBCONV_PDF_TAGGED", "1"}},
       "a=3 tagged=1 pages=-:- bookmarks=- dpi=- quality=-"},
      {{{"QJBCONV_PDF_PAGES", "4"}}, "a=- tagged=- pages=4:4 bookmarks=- dpi=- quality=-"},
      {{{"QJBCONV_PDF_PAGES", "2-999999"}},
       "a=- tagged=- pages=2:999999 bookmarks=- dpi=- quality=-"},
      {{{"QJBCONV_PDF_BOOKMARKS", "0"}, {"QJBCONV_PDF_TAGGED", "0"}},
       "a=- tagged=0 pages=-:- bookmarks=0 dpi=- quality=-"},
      {{{"QJBCONV_PDF_IMAGE_RESOLUTION", "150"}, {"QJBCONV_PDF_IMAGE_QUALITY", "85"}},
       "a=- tagged=- pages=-:- bookmarks=- dpi=150 quality=85"},
      {{{"QJBCONV_PDF_IMAGE_QUALITY", "lossless"}},
       "a=- tagged=- pages=-:- bookmarks=- dpi=- quality=- lossless"},
  };
  for (const auto& c : cases) {
    const auto read_ = read(c.settings);
    EXPECT_EQ(read_.why, u"") << c.expected;
    EXPECT_EQ(described(read_.options), c.expected);
    EXPECT_EQ(read_.options.setNames.size(), [&] {
      std::size_t set = 0;
      for (const auto& [name, value] : c.settings) set += !value.empty();
      return set;
    }());
  }
}

TEST(PdfSettings, AValueNotUnderstoodIsALineNamingTheSettingAndNothingElseIsSet) {
  const struct {
    Settings settings;
    std::u16string why;
  } cases[] = {
      {{{"QJBCONV_PDF_A", "1a"}}, u"QJBCONV_PDF_A=1a is not understood: it takes 1b, 2b or 3b"},
      {{{"QJBCONV_PDF_A", " 2b"}}, u"QJBCONV_PDF_A= 2b is not understood: it takes 1b, 2b or 3b"},
      {{{"QJBCONV_PDF_TAGGED", "true"}},
       u"QJBCONV_PDF_TAGGED=true is not understood: it takes 0 or 1"},
      {{{"QJBCONV_PDF_PAGES", "5-4"}},
       u"QJBCONV_PDF_PAGES=5-4 is not understood: it takes a page N or pages N-M, from 1, with M "
       u"not below N"},
      {{{"QJBCONV_PDF_PAGES", "1-2-3"}},
       u"QJBCONV_PDF_PAGES=1-2-3 is not understood: it takes a page N or pages N-M, from 1, with "
       u"M not below N"},
      {{{"QJBCONV_PDF_PAGES", "1000000"}},
       u"QJBCONV_PDF_PAGES=1000000 is not understood: it takes a page N or pages N-M, from 1, "
       u"with M not below N"},
      {{{"QJBCONV_PDF_BOOKMARKS", "yes"}},
       u"QJBCONV_PDF_BOOKMARKS=yes is not understood: it takes 0 or 1"},
      {{{"QJBCONV_PDF_IMAGE_RESOLUTION", "4801"}},
       u"QJBCONV_PDF_IMAGE_RESOLUTION=4801 is not understood: it takes dots per inch, 10 to 4800"},
      {{{"QJBCONV_PDF_IMAGE_QUALITY", "0"}},
       u"QJBCONV_PDF_IMAGE_QUALITY=0 is not understood: it takes 1 to 100, or lossless"},
      // A value is shown printable and cut short, whatever it holds.
      {{{"QJBCONV_PDF_A", "\n\x1b" + std::string(50, 'x')}},
       u"QJBCONV_PDF_A=??" + std::u16string(38, u'x') +
           u"\u2026 is not understood: it takes 1b, 2b or 3b"},
      // The first refused is told; a valid one beside it is not used.
      {{{"QJBCONV_PDF_A", "2b"}, {"QJBCONV_PDF_PAGES", "x"}},
       u"QJBCONV_PDF_PAGES=x is not understood: it takes a page N or pages N-M, from 1, with M "
       u"not below N"},
  };
  for (const auto& c : cases) {
    const auto read_ = read(c.settings);
    EXPECT_EQ(read_.why, u"the setting " + c.why);
    EXPECT_FALSE(read_.options.any());
    EXPECT_FALSE(read_.options.pdfAPart.has_value());
  }
}

const std::u16string kInput = u"C:\\docs\\in.rtf";
const std::u16string kOutput = u"C:\\docs\\out.pdf";
std::string openCall(const std::string& password) {
  return "documents.Open(text& C:\\docs\\in.rtf, boolean False, boolean True, boolean False, "
         "text " +
         password +
         ", missing, boolean False, text qjbconv-no-password, missing, missing, missing, boolean "
         "False, boolean False, missing, boolean True)";
}

class PdfConversion : public ::testing::Test {
 protected:
  void SetUp() override { fake.files.addFile(kInput, u"x"); }
  job::ConversionResult convert(const Settings& settings, std::int32_t code = 17,
                                std::optional<std::u16string> password = std::nullopt) {
    job::ConversionSettings conversion{read(settings).options, std::move(password)};
    bool unreachable = false;
    return job::convertDocument(fake.files, unreachable, fake.automation, kInput, kOutput, code,
                                conversion);
  }
  // The calls after the open.
  Calls afterOpen() const {
    const auto& calls = fake.automation.calls;
    return calls.size() > 7 ? Calls(calls.begin() + 7, calls.end()) : Calls{};
  }
  FakePlatform fake;
};

// What no setting asks for is missing, so Word does as it always does.
TEST_F(PdfConversion, ASettingIsExportedWithWordsOwnArguments) {
  const std::string head =
      "document.ExportAsFixedFormat(text C:\\docs\\out.pdf, integer32 17, "
      "boolean False, missing, ";
  const struct {
    Settings settings;
    std::string rest;
  } cases[] = {
      {{{"QJBCONV_PDF_A", "1b"}},
       "integer32 0, missing, missing, missing, missing, missing, missing, missing, missing, "
       "boolean True)"},
      {{{"QJBCONV_PDF_TAGGED", "1"}},
       "integer32 0, missing, missing, missing, missing, missing, missing, boolean True, missing, "
       "missing)"},
      {{{"QJBCONV_PDF_PAGES", "2-5"}},
       "integer32 3, integer32 2, integer32 5, missing, missing, missing, missing, missing, "
       "missing, missing)"},
      {{{"QJBCONV_PDF_BOOKMARKS", "1"}},
       "integer32 0, missing, missing, missing, missing, missing, integer32 1, missing, missing, "
       "missing)"},
      {{{"QJBCONV_PDF_BOOKMARKS", "0"}, {"QJBCONV_PDF_TAGGED", "0"}},
       "integer32 0, missing, missing, missing, missing, missing, integer32 0, boolean False, "
       "missing, missing)"},
  };
  for (const auto& c : cases) {
    fake.automation.calls.clear();
    const auto result = convert(c.settings);
    EXPECT_TRUE(result.converted) << testing::printable(result.why);
    EXPECT_EQ(afterOpen(),
              (Calls{head + c.rest, "document.Close(boolean False)", "application.Quit()"}));
    EXPECT_EQ(fake.files.content(kOutput), u"converted");
  }
  // Without a setting, and for another format with settings, the save is Word's SaveAs2.
  for (const auto& [settings, code] :
       {std::pair{Settings{}, 17}, std::pair{Settings{{"QJBCONV_PDF_TAGGED", "1"}}, 16}}) {
    fake.automation.calls.clear();
    EXPECT_TRUE(convert(settings, code).converted);
    EXPECT_EQ(afterOpen().at(0),
              "document.SaveAs2(text& C:\\docs\\out.pdf, integer32& " + std::to_string(code) + ")");
  }
}

// Word has no argument for a later PDF/A part or for pictures: the engine's object model
// takes them as members of its own; Word does not know them, and the job is refused
// before anything is written, Word closed and quit as after any failure.
TEST_F(PdfConversion, WhatWordHasNoControlForIsAskedOfTheDocumentOrRefused) {
  const struct {
    Settings settings;
    std::string put;
    std::u16string lacking;
  } cases[] = {
      {{{"QJBCONV_PDF_A", "2b"}},
       "document.PdfAPart = integer32 2",
       u"Word writes PDF/A only as ISO 19005-1 (PDF/A-1b): QJBCONV_PDF_A=2b cannot be written"},
      {{{"QJBCONV_PDF_IMAGE_RESOLUTION", "150"}},
       "document.PdfImageResolution = integer32 150",
       u"Word has no control for QJBCONV_PDF_IMAGE_RESOLUTION in its export"},
      {{{"QJBCONV_PDF_IMAGE_QUALITY", "70"}},
       "document.PdfImageQuality = integer32 70",
       u"Word has no control for QJBCONV_PDF_IMAGE_QUALITY in its export"},
      {{{"QJBCONV_PDF_IMAGE_QUALITY", "lossless"}},
       "document.PdfLosslessImages = boolean True",
       u"Word has no control for QJBCONV_PDF_IMAGE_QUALITY in its export"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.put);
    for (const bool engine : {false, true}) {
      FakePlatform local;
      local.files.addFile(kInput, u"x");
      local.automation.beyondWord = engine;
      bool unreachable = false;
      const auto result = job::convertDocument(local.files, unreachable, local.automation, kInput,
                                               kOutput, 17, {read(c.settings).options, {}});
      const Calls& calls = local.automation.calls;
      ASSERT_GT(calls.size(), 8u);
      EXPECT_EQ(calls[7], c.put);
      if (engine) {
        EXPECT_TRUE(result.converted);
        EXPECT_EQ(calls[8].rfind("document.ExportAsFixedFormat(", 0), 0u) << calls[8];
      } else {
        EXPECT_EQ(result.why, u"cannot convert C:\\docs\\in.rtf: " + c.lacking);
        EXPECT_EQ(Calls(calls.begin() + 8, calls.end()),
                  (Calls{"document.Close(boolean False)", "application.Quit()"}));
        EXPECT_FALSE(local.files.exists(kOutput));
      }
      EXPECT_EQ(local.automation.liveObjects(), 0);
    }
  }
}

// The password goes to "PasswordDocument" only; one that does not open the document is
// told as such, and the stand-in's failure stays the protected document's.
TEST_F(PdfConversion, ThePasswordOpensTheDocumentOrIsToldItDoesNot) {
  EXPECT_TRUE(convert({}, 16, u"s\u00e9cret").converted);
  EXPECT_EQ(fake.automation.calls.at(6), openCall("s?cret"));
  for (const bool given : {true, false}) {
    fake.automation.failAt(u"Open", kPasswordFailure, 1, kPasswordProtected);
    const auto result =
        convert({}, 16, given ? std::optional<std::u16string>(u"wrong") : std::nullopt);
    EXPECT_EQ(result.why, given ? u"cannot convert C:\\docs\\in.rtf: the password does not open "
                                  u"the document"
                                : u"cannot convert C:\\docs\\in.rtf: the document is "
                                  u"password-protected");
  }
}

// The run's own environment, for the whole of one test.
class Environment {
  // Through the C runtime, where the run reads it on both hosts; nullptr removes it.
  static void set(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value ? value : "");
#else
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
#endif
  }

 public:
  Environment(std::initializer_list<std::pair<const char*, const char*>> settings) {
    for (const auto& [name, value] : settings) {
      set(name, value);
      names_.push_back(name);
    }
  }
  ~Environment() {
    for (const char* name : names_) set(name, nullptr);
  }

 private:
  std::vector<const char*> names_;
};

class PdfJob : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.files.addFile(kInput, u"x");
    fake.files.addFile(kOutput, u"stale");
  }
  void runJob(const std::u16string& code) {
    fake.files.addFile(u"C:\\app\\WORK.QJB", kInput + u"|" + kOutput + u"|" + code + u"|0");
    form.Form_Load();
  }
  FakePlatform fake;
  Form1 form{fake.platform};
};

// A setting or a password file the run cannot use is told before anything is touched: the
// old output stays and the word processor is never started.
TEST_F(PdfJob, ASettingThatCannotBeUsedLeavesEverythingAsItWas) {
  const struct {
    std::initializer_list<std::pair<const char*, const char*>> settings;
    std::u16string told;
  } cases[] = {
      {{{"QJBCONV_PDF_A", "4b"}},
       u"cannot convert C:\\docs\\in.rtf: the setting QJBCONV_PDF_A=4b is not understood: it "
       u"takes 1b, 2b or 3b"},
      {{{"QJBCONV_PASSWORD_FILE", "C:\\keys\\shared"}},
       u"cannot convert C:\\docs\\in.rtf: cannot use the password file C:\\keys\\shared: others "
       u"may read it"},
      {{{"QJBCONV_PASSWORD_FILE", "C:\\keys\\missing"}},
       u"cannot convert C:\\docs\\in.rtf: cannot use the password file C:\\keys\\missing: File "
       u"not found"},
  };
  for (const auto& c : cases) {
    const Environment environment(c.settings);
    FakePlatform local;
    local.files.addFile(kInput, u"x");
    local.files.addFile(kOutput, u"stale");
    local.files.addFile(u"C:\\keys\\shared", u"secret", {.othersMayRead = true});
    local.files.addFile(u"C:\\app\\WORK.QJB", kInput + u"|" + kOutput + u"|17|0");
    Form1(local.platform).Form_Load();
    EXPECT_EQ(local.ui.toldCaller, std::vector<std::u16string>{c.told});
    EXPECT_EQ(local.process.endings, std::vector<int>{2});
    EXPECT_EQ(local.files.content(kOutput), u"stale");
    EXPECT_TRUE(local.automation.calls.empty());
  }
}

TEST_F(PdfJob, ThePasswordFilesFirstLineOpensTheInput) {
  fake.files.addFile(u"C:\\keys\\own", u"secret\nnot this");
  const Environment environment{{"QJBCONV_PASSWORD_FILE", "C:\\keys\\own"}};
  runJob(u"16");
  EXPECT_EQ(fake.process.endings, std::vector<int>{0});
  EXPECT_EQ(fake.automation.calls.at(6), openCall("secret"));
  EXPECT_EQ(fake.files.content(kOutput), u"converted");
}

TEST_F(PdfJob, PdfSettingsForAnotherFormatAreAWarningAndTheJobGoesOn) {
  const Environment environment{{"QJBCONV_PDF_BOOKMARKS", "1"}, {"QJBCONV_PDF_A", "2b"}};
  runJob(u"23");
  EXPECT_EQ(fake.ui.toldCaller,
            std::vector<std::u16string>{u"warning: QJBCONV_PDF_A, QJBCONV_PDF_BOOKMARKS changes "
                                        u"only a PDF (format code 17), not format code 23: "
                                        u"ignored"});
  EXPECT_EQ(fake.process.endings, std::vector<int>{0});
  EXPECT_EQ(fake.files.content(kOutput), u"converted");
}

}  // namespace
}  // namespace qjbconv

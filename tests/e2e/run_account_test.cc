// The run's account through the built program with the engine: a warm run says so, a
// cold one says why, each gives the steps it took and the engine; and the account changes
// no status.
#include <gtest/gtest.h>

#include <string>

#include "e2e/account_line.h"
#include "e2e/converter.h"
#include "e2e/spare_support.h"
#include "e2e/warm_spares.h"
#include "engine/uno/installation.h"

namespace qjbconv {
namespace {

std::string engineName() {
  return "\"LibreOffice " + engine::findInstallation().version + "\"";
}

class RunAccountWarm : public WarmSpares {
 protected:
  void SetUp() override {
    WarmSpares::SetUp();
    converter.extraEnvironment.push_back("QJBCONV_VERBOSE=1");
  }

  // The account of a run converting `input` to DOCX with `setting` in its environment
  // besides, once a spare waits (but for the user's first run, which leaves the keeper);
  // it converted, and said nothing else.
  Account accountOf(const fs::path& input, const std::string& setting = {}) {
    if (runs_ > 0) {
      EXPECT_TRUE(awaitSpare(converter).has_value()) << "no spare waits";
    }
    if (!setting.empty()) converter.extraEnvironment.push_back(setting);
    const auto output = docs.path() / ("out" + std::to_string(++runs_) + ".docx");
    const auto result = converter.convert(input, output, "16");
    if (!setting.empty()) converter.extraEnvironment.pop_back();
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_TRUE(fs::exists(output));
    const auto account = accountIn(result.standardError);
    EXPECT_TRUE(account.has_value()) << result.standardError;
    EXPECT_EQ(result.standardError.find('\n'), result.standardError.size() - 1)
        << result.standardError;
    return account.value_or(Account{});
  }

  int runs_ = 0;
};

TEST_F(RunAccountWarm, AWarmRunSaysSoAndAColdOneSaysWhy) {
  // The user's first run: no keeper yet.
  const auto first = accountOf(document("sources/heading.rtf"));
  EXPECT_EQ(first.at("path"), "cold");
  EXPECT_EQ(first.at("cold_because"), "no-keeper");
  EXPECT_EQ(stepsIn(first), "judge claim start open save");
  EXPECT_EQ(first.at("status"), "0");
  EXPECT_EQ(first.at("engine"), engineName());
  EXPECT_TRUE(first.contains("total_ms"));

  const auto warm = accountOf(document("sources/formatting.rtf"));
  EXPECT_EQ(warm.at("path"), "warm");
  EXPECT_FALSE(warm.contains("cold_because"));
  EXPECT_EQ(stepsIn(warm), "judge claim open save");
  EXPECT_EQ(warm.at("engine"), engineName());

  // The judge's own words, and no claim made.
  const auto picture = docs.write("picture.png", kPng);
  const auto drawing =
      docs.write("beside.rtf", "{\\rtf1\\ansi\\pard {\\field{\\*\\fldinst INCLUDEPICTURE \"" +
                                   picture.string() + "\" \\\\d}{\\fldrslt }}\\par}");
  const auto judged = accountOf(drawing);
  EXPECT_EQ(judged.at("path"), "cold");
  EXPECT_EQ(judged.at("cold_because"), "judged");
  EXPECT_EQ(judged.at("judge_reason"),
            "\"a field reads another file or shows the document's place\"");
  EXPECT_EQ(stepsIn(judged), "judge start open save");

  // A spare of other limits, or of another time zone, is claimed and let go.
  const auto limits = accountOf(document("sources/heading.rtf"), "QJBCONV_TIMEOUT=299");
  EXPECT_EQ(limits.at("path"), "cold");
  EXPECT_EQ(limits.at("cold_because"), "limits-differ");
  EXPECT_EQ(stepsIn(limits), "judge claim start open save");
  const auto zone = accountOf(document("sources/heading.rtf"), "TZ=Asia/Tokyo");
  EXPECT_EQ(zone.at("path"), "cold");
  EXPECT_EQ(zone.at("cold_because"), "locale-differs");
}

// Without spares a run is cold for that; a run that fails keeps its status and its line,
// and its account leaves out the step it did not reach.
TEST(RunAccountCold, AColdRunSaysWhyAndAFailedOneKeepsItsStatusAndLine) {
  Converter converter;
  TempFolder docs;
  converter.extraEnvironment.push_back("QJBCONV_VERBOSE=1");
  const auto output = docs.path() / "out.docx";
  const auto converted = converter.convert(document("sources/heading.rtf"), output, "16");
  EXPECT_EQ(converted.exitStatus, 0) << converted.standardError;
  EXPECT_TRUE(fs::exists(output));
  const auto cold = accountIn(converted.standardError);
  ASSERT_TRUE(cold.has_value()) << converted.standardError;
  EXPECT_EQ(cold->at("path"), "cold");
  EXPECT_EQ(cold->at("cold_because"), "warm-spares-off");
  EXPECT_EQ(stepsIn(*cold), "start open save");
  EXPECT_EQ(cold->at("engine"), engineName());

  // Format code 99: the document is opened, and no save is made.
  const auto failed = converter.convert(document("sources/heading.rtf"), output, "99");
  converter.extraEnvironment.back() = "QJBCONV_VERBOSE";
  const auto without = converter.convert(document("sources/heading.rtf"), output, "99");
  EXPECT_EQ(without.exitStatus, 2) << without.standardError;
  EXPECT_EQ(failed.exitStatus, without.exitStatus);
  EXPECT_EQ(without.standardError.find(kAccountLine), std::string::npos) << without.standardError;
  ASSERT_TRUE(failed.standardError.starts_with(without.standardError)) << failed.standardError;
  const auto account = accountIn(failed.standardError);
  ASSERT_TRUE(account.has_value()) << failed.standardError;
  EXPECT_EQ(account->at("status"), "2");
  EXPECT_EQ(stepsIn(*account), "start open");
  converter.expectNothingLeft();
}

}  // namespace
}  // namespace qjbconv

// The run's account: which way a run converted, why not warm, and each step's time, read
// off a clock that moves only when told.
#include "base/run_account.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qjbconv {
namespace {

using namespace std::chrono_literals;

class FakeClock : public AccountClock {
 public:
  [[nodiscard]] TimePoint now() const override { return now_; }
  void advance(Duration by) { now_ += by; }

 private:
  TimePoint now_ = TimePoint() + 1h;
};

// A step that takes `took` on `clock`.
void step(RunAccount& account, FakeClock& clock, RunStep which, AccountClock::Duration took) {
  const auto timing = account.time(which);
  clock.advance(took);
}

// A cold run's steps after `decide` chose its way: an engine of its own started, the
// document opened and saved.
std::string coldLine(const std::function<void(RunAccount&)>& decide) {
  FakeClock clock;
  RunAccount account(clock);
  account.engine("LibreOffice 7.4.7.2");
  step(account, clock, RunStep::kJudging, 12ms);
  step(account, clock, RunStep::kClaim, 3ms);
  decide(account);
  step(account, clock, RunStep::kStart, 300ms);
  step(account, clock, RunStep::kOpen, 60ms);
  step(account, clock, RunStep::kSave, 20ms);
  clock.advance(5ms);  // the run's own work between and after its steps
  return account.line(0);
}

TEST(RunAccountTest, AWarmRunGivesItsPathEachStepItsTotalAndItsEngine) {
  FakeClock clock;
  RunAccount account(clock);
  clock.advance(10ms);
  account.engine("LibreOffice 7.4.7.2");
  step(account, clock, RunStep::kJudging, 12ms);
  step(account, clock, RunStep::kClaim, 3ms);
  step(account, clock, RunStep::kOpen, 180ms);
  account.warm();
  clock.advance(1500us);
  step(account, clock, RunStep::kSave, 95ms);
  clock.advance(108500us);
  EXPECT_EQ(account.line(0),
            "path=warm judge_ms=12 claim_ms=3 open_ms=180 save_ms=95 total_ms=410 status=0 "
            "engine=\"LibreOffice 7.4.7.2\"");
}

TEST(RunAccountTest, EachColdRunSaysWhyByAWordOfItsOwn) {
  const std::string steps =
      " judge_ms=12 claim_ms=3 start_ms=300 open_ms=60 save_ms=20 total_ms=400 status=0 "
      "engine=\"LibreOffice 7.4.7.2\"";
  const struct {
    ColdBecause because;
    const char* word;
  } cases[] = {
      {ColdBecause::kWarmSparesOff, "warm-spares-off"},
      {ColdBecause::kNoShelf, "no-shelf"},
      {ColdBecause::kNotRead, "not-read"},
      {ColdBecause::kNotJudged, "not-judged"},
      {ColdBecause::kJudged, "judged"},
      {ColdBecause::kNoKeeper, "no-keeper"},
      {ColdBecause::kNoReadySpare, "no-ready-spare"},
      {ColdBecause::kLimitsDiffer, "limits-differ"},
      {ColdBecause::kLocaleDiffers, "locale-differs"},
      {ColdBecause::kSpareEnded, "spare-ended"},
      {ColdBecause::kNoSpares, "no-spares"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(coldLine([&](RunAccount& account) { account.cold(c.because); }),
              std::string("path=cold cold_because=") + c.word + steps)
        << c.word;
  }
}

// The judge's words are shown as it gave them, in quotes, with what would break the line
// or its pairs escaped; only a no of the judge's carries them.
TEST(RunAccountTest, TheJudgesReasonIsQuotedAndOnlyItsVerdictCarriesIt) {
  const struct {
    const char* name;
    std::function<void(RunAccount&)> decide;
    std::string said;
  } cases[] = {
      {"a field", [](RunAccount& a) { a.cold(ColdBecause::kJudged, "a field reads another file"); },
       "cold_because=judged judge_reason=\"a field reads another file\""},
      {"quotes, a backslash and control characters",
       [](RunAccount& a) { a.cold(ColdBecause::kJudged, "say \"x\\y\"\n\t\x7f"); },
       "cold_because=judged judge_reason=\"say \\\"x\\\\y\\\"\\x0a\\x09\\x7f\""},
      {"a judge that named no reason", [](RunAccount& a) { a.cold(ColdBecause::kJudged); },
       "cold_because=judged judge_ms"},
      {"a reason given with another cause",
       [](RunAccount& a) { a.cold(ColdBecause::kNoKeeper, "ignored"); },
       "cold_because=no-keeper judge_ms"},
      {"a later decision",
       [](RunAccount& a) {
         a.cold(ColdBecause::kJudged, "first");
         a.cold(ColdBecause::kLimitsDiffer);
       },
       "cold_because=limits-differ judge_ms"},
  };
  for (const auto& c : cases) {
    const auto line = coldLine(c.decide);
    EXPECT_NE(line.find(c.said), std::string::npos) << c.name << ": " << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << c.name;
  }
}

// A spare that ended under the document leaves it to an engine of the run's own: the run
// is cold, and the open and save done twice count both times.
TEST(RunAccountTest, ASpareThatEndedUnderTheDocumentMakesTheRunColdAndCountsBothTries) {
  FakeClock clock;
  RunAccount account(clock);
  step(account, clock, RunStep::kOpen, 40ms);
  account.warm();
  step(account, clock, RunStep::kSave, 7ms);
  account.cold(ColdBecause::kSpareEnded);
  step(account, clock, RunStep::kStart, 300ms);
  step(account, clock, RunStep::kOpen, 60ms);
  step(account, clock, RunStep::kSave, 20ms);
  EXPECT_EQ(account.line(2),
            "path=cold cold_because=spare-ended start_ms=300 open_ms=100 save_ms=27 "
            "total_ms=427 status=2");
}

// A run that opened no document (a job refused, an input missing) took no way at all.
TEST(RunAccountTest, ARunThatOpenedNoDocumentSaysSoAndLeavesOutWhatDidNotHappen) {
  FakeClock clock;
  RunAccount account(clock);
  clock.advance(2ms);
  EXPECT_EQ(account.line(2), "path=none total_ms=2 status=2");
  account.warm();
  EXPECT_EQ(account.line(1), "path=warm total_ms=2 status=1");
}

}  // namespace
}  // namespace qjbconv

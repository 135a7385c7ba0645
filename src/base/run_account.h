#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace qjbconv {

// The time a run's account reads: the system's steady clock in a run, one that moves only
// when told in the account's tests.
class AccountClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;
  virtual ~AccountClock() = default;
  [[nodiscard]] virtual TimePoint now() const = 0;
};

[[nodiscard]] const AccountClock& steadyAccountClock();

// The steps of a run that the account times, in the order its line gives them.
enum class RunStep {
  kJudging,  // reading the document for a spare and the judge's verdict on it
  kClaim,    // asking the user's keepers for a spare, and checking the one handed over
  kStart,    // starting an engine of the run's own (a cold run)
  kOpen,     // the engine's open of the document
  kSave,     // the engine's save of the output
};

// Why a run converted with an engine of its own rather than a spare.
enum class ColdBecause {
  kWarmSparesOff,  // QJBCONV_WARM gives no seconds
  kNoShelf,        // the user's shelf cannot be trusted
  kNotRead,        // the document was not read whole for a spare
  kNotJudged,      // the judge gave no answer
  kJudged,         // the judge said the document does not suit a spare (with its reason)
  kNoKeeper,       // no keeper holds the user's shelf
  kNoReadySpare,   // a keeper runs, but handed no spare over in time
  kLimitsDiffer,   // the spare's limits are not this run's
  kLocaleDiffers,  // the spare's locale or time zone is not this run's
  kSpareEnded,     // the spare's engine ended under the document, which was opened again
  kNoSpares,       // the host keeps no warm spares (Windows: Word is started for the run)
};

// What one run did, for the caller who asks (QJBCONV_VERBOSE=1): which way it converted
// (warm, or cold and why), how long each step took, and which engine did it. Steps note
// into it as they happen; the host gives it as one line as the run ends. It decides
// nothing: no step reads it back.
class RunAccount {
 public:
  // The run's total counts from here.
  explicit RunAccount(const AccountClock& clock);
  RunAccount(const RunAccount&) = delete;
  RunAccount& operator=(const RunAccount&) = delete;

  // Times one step from its making to its end; a step done twice (a save again after a
  // spare that ended under it) counts both times.
  class Timing {
   public:
    Timing(RunAccount& account, RunStep step);
    ~Timing();
    Timing(const Timing&) = delete;
    Timing& operator=(const Timing&) = delete;

   private:
    RunAccount& account_;
    RunStep step_;
    AccountClock::TimePoint begun_;
  };
  [[nodiscard]] Timing time(RunStep step) { return Timing(*this, step); }

  // The way the document goes, as last decided: a spare serves it, or an engine of the
  // run's own does, for `because` (and the judge's own words, when it judged).
  void warm();
  void cold(ColdBecause because, std::string judgesReason = {});
  // The engine that converts ("LibreOffice 7.4.7.2").
  void engine(std::string name);

  // "path=warm judge_ms=12 claim_ms=3 open_ms=180 save_ms=95 total_ms=410 status=0
  // engine="LibreOffice 7.4.7.2"": key=value pairs, text values quoted; a step that did not
  // happen is left out, and a run that opened no document says path=none.
  [[nodiscard]] std::string line(int status) const;

 private:
  static constexpr int kSteps = static_cast<int>(RunStep::kSave) + 1;
  void add(RunStep step, AccountClock::Duration took);

  const AccountClock& clock_;
  const AccountClock::TimePoint begun_;
  mutable std::mutex mutex_;
  std::optional<AccountClock::Duration> took_[kSteps];
  enum class Path { kNone, kWarm, kCold } path_ = Path::kNone;
  ColdBecause because_ = ColdBecause::kWarmSparesOff;
  std::string judgesReason_;
  std::string engine_;
};

// This run's account, counted from its first use (the host's start).
[[nodiscard]] RunAccount& runAccount();

// Whether the caller asks for the account: QJBCONV_VERBOSE is exactly "1".
[[nodiscard]] bool accountAsked();

}  // namespace qjbconv

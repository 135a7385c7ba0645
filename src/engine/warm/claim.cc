#include "engine/warm/claim.h"

#include <algorithm>

#include "base/run_account.h"
#include "engine/process/judge.h"
#include "engine/process/limits.h"
#include "engine/shelf/sealed_document.h"
#include "engine/warm/user_shelf.h"
#include "posix/environment.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;
using Clock = std::chrono::steady_clock;

// The most a run spends on the warm path (reading and judging its document, asking
// keepers) before it converts cold: a small part of what a cold start costs, within the
// run's time.
constexpr auto kLongestWarmAttempt = std::chrono::seconds(2);

}  // namespace

std::optional<WarmStart> claimSpareFor(const fs::path& input, Clock::time_point runDeadline) {
  if (!warmSeconds()) return std::nullopt;
  auto& account = runAccount();
  // First, so that reading the document counts within the attempt's bound too.
  const auto deadline = std::min(runDeadline, Clock::now() + kLongestWarmAttempt);
  std::optional<UniqueFd> document;
  std::optional<bool> suits;
  std::string judgesReason;
  {
    const auto timing = account.time(RunStep::kJudging);
    document = sealedCopyOf(input, deadline);
    // Judged apart, in a box: a document that cannot be judged converts cold. The judge
    // reads the very file the keeper will be sent.
    if (document)
      suits = askJudge(judgeProgram(), Question::kSuitsASpare, document->get(), deadline,
                       &judgesReason);
  }
  if (!document || suits != true) {
    if (!document)
      account.cold(ColdBecause::kNotRead);
    else if (!suits)
      account.cold(ColdBecause::kNotJudged);
    else
      account.cold(ColdBecause::kJudged, std::move(judgesReason));
    return std::nullopt;
  }
  return claimSpareForJudged(input.filename().string(), std::move(*document), deadline);
}

std::optional<WarmStart> claimSpareForJudged(std::string name, UniqueFd document,
                                             Clock::time_point deadline) {
  if (!warmSeconds() || !document) return std::nullopt;
  auto& account = runAccount();
  const auto timing = account.time(RunStep::kClaim);
  const auto shelf = userShelf();
  if (!shelf) {
    account.cold(ColdBecause::kNoShelf);
    return std::nullopt;
  }
  auto spare = claimSpare(*shelf, deadline);
  if (!spare) {
    account.cold(keeperRuns(*shelf) ? ColdBecause::kNoReadySpare : ColdBecause::kNoKeeper);
    return std::nullopt;
  }
  // A spare held to other limits than this run's would not be this run's engine; let go,
  // it is ended, and the run converts cold.
  const auto details = decodeDetails(spare->details);
  if (!details) {
    account.cold(ColdBecause::kNoReadySpare);  // what was handed over is no spare
    return std::nullopt;
  }
  if (details->limits != limitsFromEnvironment()) {
    account.cold(ColdBecause::kLimitsDiffer);
    return std::nullopt;
  }
  // Nor would one that writes dates, times and numbers otherwise.
  if (details->localeAndZone != posix::localeAndZone()) {
    account.cold(ColdBecause::kLocaleDiffers);
    return std::nullopt;
  }
  return WarmStart{ClaimedEngine{*details, std::move(spare->connection)}, std::move(document),
                   std::move(name)};
}

void noteRunInProgress() noexcept {
  try {
    static UniqueFd held;  // for the rest of the run; released at its end
    if (held || !warmSeconds()) return;
    if (const auto shelf = userShelf()) held = holdARunsPlace(*shelf);
  } catch (...) {
    // A spare may then be prepared while this run converts.
  }
}

}  // namespace qjbconv::engine

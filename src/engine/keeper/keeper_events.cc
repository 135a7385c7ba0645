// What the keeper's loop waits for, and the claims it serves: the keeper's rules are
// written at the top of keeper_loop.cc.
#include <algorithm>

#include "base/utf8.h"
#include "engine/keeper/keeper_loop.h"
#include "engine/keeper/watches.h"

namespace qjbconv::engine {
namespace {

using TimePoint = KeeperClock::TimePoint;

// The longest single wait: what a lost event costs at most.
constexpr int kLongestWait = 60'000;

}  // namespace

void KeeperLoop::waitForEvents() {
  Watches watches;
  // Each outcome knows its slot, and a failure in it ends that slot alone.
  watches.add(inbox_.descriptor(), POLLIN, [this](short) {
    for (auto& outcome : inbox_.take()) outcome();
  });
  watches.add(cores_.changes(), POLLIN, [this](short) { cores_.takeChanges(); });
  watches.add(clock_.moved(), POLLIN, [this](short) { clock_.takeMoves(); });
  const auto now = clock_.now();
  auto next = TimePoint::max();
  for (const auto& slot : slots_) {
    if (slot->state == SlotState::kNeedsCore)
      next = std::min({next, slot->giveUp, cores_.nextLook(slot->free)});
    if (!waitsWithTheLoop(slot->state)) continue;
    // Slots look at their own events as they advance: only the wait is theirs here.
    Spare& spare = *slot->spare;
    if (now >= slot->acceptAgainAt) {
      watches.add(spare.offer->descriptor(), POLLIN, {});
    } else {
      next = std::min(next, slot->acceptAgainAt);
    }
    const int end = spare.engine->endDescriptor();
    watches.add(end, POLLIN, {});
    if (end < 0) next = std::min(next, now + kLookForAnEndWithoutPidfd);
    next = std::min(next, std::max(spare.readyAt, lastClaim_) + settings_.warm);
    if (slot->state == SlotState::kQuiet) next = std::min(next, spare.quietUntil);
    if (slot->state == SlotState::kWantsCore) next = std::min(next, cores_.nextLook(slot->free));
  }
  for (const auto& claim : served_) {
    claim->watch(watches);
    next = std::min(next, claim->nextLook());
  }
  const int timeout = clock_.timeoutFor(next);
  ++waits_;
  watches.wait(timeout < 0 ? kLongestWait : std::min(timeout, kLongestWait));
  lookAtClaims();
}

void KeeperLoop::lookAtClaims() {
  std::vector<std::unique_ptr<ServedClaim>> goOn;
  for (auto& claim : served_) {
    try {
      claim->look();
    } catch (...) {
      log_.warn("a served spare " + unexpectedEnd(std::current_exception()));
    }
    if (!claim->over()) {
      goOn.push_back(std::move(claim));
      continue;
    }
    if (!claim->whyLetGo().empty()) log_.warn(claim->whyLetGo());
    if (const auto told = claim->told())
      log_.warn("the spare's engine was stopped: " + toUtf8(told->explanation()));
  }
  served_ = std::move(goOn);  // the engines of those over end here, with their folders
}

std::string unexpectedEnd(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Failure& known) {
    return "ends: " + toUtf8(known.explanation());
  } catch (const std::exception& error) {
    return std::string("ends: ") + error.what();
  } catch (...) {
    return "ends after a failure it cannot describe";
  }
}

}  // namespace qjbconv::engine

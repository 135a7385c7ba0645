#include "engine/warm/core_budget.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>

#include "engine/warm/user_shelf.h"

namespace qjbconv::engine {
namespace {

// The longest a waiter goes without looking at the runs, events or not: what a lost
// event (a full queue, a watch that could not be set) costs at most.
constexpr auto kLookAtLeastEvery = std::chrono::seconds(1);
// A run's end is told as its file closes, a moment before its place is let go: a waiter
// that finds the place still held just after a change looks once more this much later.
constexpr auto kLookAgainAfterChange = std::chrono::milliseconds(20);

}  // namespace

CoreBudget::CoreBudget(const SpareShelf& shelf, int cores)
    : cores_(cores), runsLock_(openRunsLock(shelf)) {
  watch_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (watch_ &&
      ::inotify_add_watch(watch_.get(), shelf.reach("runs.lock").c_str(), IN_OPEN | IN_CLOSE) < 0)
    watch_.reset();
}

void CoreBudget::takeChanges() {
  if (!watch_) return;
  // What happened does not matter, only that the runs may have changed.
  alignas(inotify_event) std::array<char, 4096> events;
  bool any = false;
  while (::read(watch_.get(), events.data(), events.size()) > 0) any = true;
  if (any) changed_ = Clock::now();
}

CoreBudget::Clock::time_point CoreBudget::nextLook(const FreeCore& free) const {
  if (free.since != Clock::time_point::max()) return free.since + kFreeBefore;
  const auto now = Clock::now();
  if (changed_ != Clock::time_point::min() && now - changed_ < kLookAgainAfterChange)
    return changed_ + kLookAgainAfterChange;
  return now + kLookAtLeastEvery;
}

bool CoreBudget::free() const {
  return runsInProgress(runsLock_.get()) + preparing_ < cores_;
}

bool CoreBudget::takeCoreIfFree(FreeCore& free) {
  if (!this->free()) {
    free.since = Clock::time_point::max();
  } else if (free.since == Clock::time_point::max()) {
    free.since = Clock::now();
  } else if (Clock::now() - free.since >= kFreeBefore) {
    free.since = Clock::time_point::max();  // taken: the next wait starts anew
    ++preparing_;
    return true;
  }
  return false;
}

bool CoreBudget::takeCoreForWarmingFurther(FreeCore& free) {
  if (waitingToPrepare_ > 0) {
    free.since = Clock::time_point::max();
    return false;
  }
  return takeCoreIfFree(free);
}

bool CoreBudget::coreWantedElsewhere() const {
  return waitingToPrepare_ > 0 || runsInProgress(runsLock_.get()) + preparing_ > cores_;
}

void CoreBudget::giveBack() {
  --preparing_;
}

}  // namespace qjbconv::engine

#include "engine/keeper/core_budget.h"

namespace qjbconv::engine {
namespace {

// The longest a waiter goes without looking at the runs, events or not: what a lost
// event (a full queue, a watch that could not be set) costs at most.
constexpr auto kLookAtLeastEvery = std::chrono::seconds(1);
// A run's end is told as its file closes, a moment before its place is let go: a waiter
// that finds the place still held just after a change looks once more this much later.
constexpr auto kLookAgainAfterChange = std::chrono::milliseconds(20);

}  // namespace

CoreBudget::CoreBudget(RunsWatch& runs, int cores, const KeeperClock& clock)
    : runs_(runs), cores_(cores), clock_(clock) {}

CoreBudget::Core& CoreBudget::Core::operator=(Core&& other) noexcept {
  if (this != &other) {
    reset();
    budget_ = other.budget_;
    other.budget_ = nullptr;
  }
  return *this;
}

void CoreBudget::Core::reset() noexcept {
  if (budget_) --budget_->preparing_;
  budget_ = nullptr;
}

void CoreBudget::takeChanges() {
  if (runs_.takeChanges()) changed_ = clock_.now();
}

CoreBudget::TimePoint CoreBudget::nextLook(const FreeCore& free) const {
  if (free.since != TimePoint::max()) return free.since + kFreeBefore;
  const auto now = clock_.now();
  if (changed_ != TimePoint::min() && now - changed_ < kLookAgainAfterChange)
    return changed_ + kLookAgainAfterChange;
  return now + kLookAtLeastEvery;
}

bool CoreBudget::free() const {
  return runs_.inProgress() + preparing_ < cores_;
}

CoreBudget::Core CoreBudget::takeCoreIfFree(FreeCore& free) {
  const auto now = clock_.now();
  if (!this->free()) {
    free.since = TimePoint::max();
  } else if (free.since == TimePoint::max()) {
    free.since = now;
  } else if (now - free.since >= kFreeBefore) {
    free.since = TimePoint::max();  // taken: the next wait starts anew
    ++preparing_;
    return Core(*this);
  }
  return {};
}

CoreBudget::Core CoreBudget::takeCoreForWarmingFurther(FreeCore& free) {
  if (waitingToPrepare_ > 0) {
    free.since = TimePoint::max();
    return {};
  }
  return takeCoreIfFree(free);
}

CoreBudget::Core CoreBudget::takeCoreBesideRuns() {
  if (preparing_ >= cores_) return {};
  ++preparing_;
  return Core(*this);
}

bool CoreBudget::coreWantedElsewhere() const {
  return waitingToPrepare_ > 0 || runs_.inProgress() + preparing_ > cores_;
}

}  // namespace qjbconv::engine

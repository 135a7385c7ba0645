#include "engine/warm/core_budget.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>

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
  stop_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (watch_ && stop_ &&
      ::inotify_add_watch(watch_.get(), shelf.reach("runs.lock").c_str(), IN_OPEN | IN_CLOSE) >=
          0) {
    watcher_ = std::thread([this] { watchRuns(); });
  }
}

CoreBudget::~CoreBudget() {
  if (watcher_.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(stop_.get(), &one, sizeof one);
    watcher_.join();
  }
}

void CoreBudget::watchRuns() {
  for (;;) {
    std::array<pollfd, 2> waiting{{{watch_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}}};
    if (::poll(waiting.data(), waiting.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;  // waiters still look every kLookAtLeastEvery
    }
    if (waiting[1].revents != 0) return;
    if (waiting[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    // What happened does not matter, only that the runs may have changed.
    alignas(inotify_event) std::array<char, 4096> events;
    while (::read(watch_.get(), events.data(), events.size()) > 0) {
    }
    changed();
  }
}

void CoreBudget::changed() {
  {
    std::lock_guard lock(mutex_);
    ++changes_;
  }
  change_.notify_all();
}

bool CoreBudget::freeLocked() const {
  return runsInProgress(runsLock_.get()) + preparing_ < cores_;
}

bool CoreBudget::awaitFreeCore(Clock::time_point giveUp) {
  std::unique_lock lock(mutex_);
  ++waitingToPrepare_;
  struct Waiting {
    int& count;
    ~Waiting() { --count; }
  } waiting{waitingToPrepare_};
  FreeCore free;
  bool justChanged = false;
  for (;;) {
    lock.unlock();
    const bool taken = takeCoreIfFree(free);
    lock.lock();
    if (taken) return true;
    const auto now = Clock::now();
    if (now >= giveUp) return false;
    auto until = now + kLookAtLeastEvery;
    if (free.since != Clock::time_point::max())
      until = free.since + kFreeBefore;
    else if (justChanged)
      until = now + kLookAgainAfterChange;
    const auto seen = changes_;
    justChanged =
        change_.wait_until(lock, std::min(until, giveUp), [&] { return changes_ != seen; });
  }
}

bool CoreBudget::takeCoreIfFree(FreeCore& free) {
  std::lock_guard lock(mutex_);
  if (!freeLocked()) {
    free.since = Clock::time_point::max();
  } else if (free.since == Clock::time_point::max()) {
    free.since = Clock::now();
  } else if (Clock::now() - free.since >= kFreeBefore) {
    ++preparing_;
    return true;
  }
  return false;
}

bool CoreBudget::takeCoreForWarmingFurther(FreeCore& free) {
  {
    std::lock_guard lock(mutex_);
    if (waitingToPrepare_ > 0) {
      free.since = Clock::time_point::max();
      return false;
    }
  }
  return takeCoreIfFree(free);
}

bool CoreBudget::coreWantedElsewhere() {
  std::lock_guard lock(mutex_);
  return waitingToPrepare_ > 0 || runsInProgress(runsLock_.get()) + preparing_ > cores_;
}

void CoreBudget::giveBack() {
  {
    std::lock_guard lock(mutex_);
    --preparing_;
    ++changes_;
  }
  change_.notify_all();
}

}  // namespace qjbconv::engine

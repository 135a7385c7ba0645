#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/shelf/shelf.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {

// The cores a keeper's spares are prepared and warmed on: those that the user's runs
// (their places in the shelf's runs lock) and the spares being prepared leave free. Runs
// come first. The runs lock is watched, not polled: a run opens it as it starts and closes
// it as it ends (a killed one too), and whoever waits for a core looks again then.
class CoreBudget {
 public:
  using Clock = std::chrono::steady_clock;
  // How long runs must have left a core free before a spare is prepared on it (a gap
  // between two runs that come one after another is no free core).
  static constexpr auto kFreeBefore = std::chrono::milliseconds(100);

  CoreBudget(const SpareShelf& shelf, int cores);
  ~CoreBudget();
  CoreBudget(const CoreBudget&) = delete;
  CoreBudget& operator=(const CoreBudget&) = delete;

  // Since when a core has been free, as one who waits for it has seen.
  struct FreeCore {
    Clock::time_point since = Clock::time_point::max();  // not free when last looked at
  };

  // Waits until a core has been free for kFreeBefore and takes it for a preparation;
  // false when none was by `giveUp`. While it waits, a ready spare lets its core go.
  bool awaitFreeCore(Clock::time_point giveUp);
  // Takes a core for a preparation when one has been free for kFreeBefore; looked at
  // again and again by one who waits, with `free` kept between the looks.
  bool takeCoreIfFree(FreeCore& free);
  // Takes a core for a ready spare's further warm-up likewise, when no spare waits to be
  // prepared.
  bool takeCoreForWarmingFurther(FreeCore& free);
  // Whether a ready spare's further warm-up should let its core go: runs (or the spares
  // being prepared) want more cores than there are, or a spare waits to be prepared (one
  // more spare on the shelf is worth more than one warmed further).
  [[nodiscard]] bool coreWantedElsewhere();
  void giveBack();

  // A core taken, given back when the work no longer needs it or at the latest when this
  // goes; taken again for warming further when one is free.
  class TakenCore {
   public:
    explicit TakenCore(CoreBudget& budget) : budget_(budget) {}
    ~TakenCore() { giveBack(); }
    TakenCore(const TakenCore&) = delete;
    TakenCore& operator=(const TakenCore&) = delete;
    [[nodiscard]] bool held() const { return held_; }
    void giveBack() {
      if (held_) budget_.giveBack();
      held_ = false;
    }
    void takeAgainForWarmingFurther(FreeCore& free) {
      if (!held_) held_ = budget_.takeCoreForWarmingFurther(free);
    }

   private:
    CoreBudget& budget_;
    bool held_ = true;
  };

 private:
  void watchRuns();
  void changed();
  [[nodiscard]] bool freeLocked() const;

  const int cores_;
  posix::UniqueFd runsLock_;  // looked at only: it holds no place
  posix::UniqueFd watch_;     // inotify, on the runs lock
  posix::UniqueFd stop_;      // eventfd: the watcher's end
  std::mutex mutex_;
  std::condition_variable change_;
  unsigned long changes_ = 0;
  int preparing_ = 0;
  int waitingToPrepare_ = 0;
  std::thread watcher_;
};

}  // namespace qjbconv::engine

#pragma once

#include <chrono>

#include "engine/shelf/shelf.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {

// The cores a keeper's spares are prepared and warmed on: those that the user's runs
// (their places in the shelf's runs lock) and the spares being prepared leave free. Runs
// come first. The runs lock is watched, not polled: a run opens it as it starts and closes
// it as it ends (a killed one too), and the watch's descriptor becomes readable then; the
// keeper's loop waits for it among its other events and looks again. Used by that loop
// alone: nothing here is shared between threads.
class CoreBudget {
 public:
  using Clock = std::chrono::steady_clock;
  // How long runs must have left a core free before a spare is prepared on it (a gap
  // between two runs that come one after another is no free core).
  static constexpr auto kFreeBefore = std::chrono::milliseconds(100);

  CoreBudget(const SpareShelf& shelf, int cores);
  CoreBudget(const CoreBudget&) = delete;
  CoreBudget& operator=(const CoreBudget&) = delete;

  // Readable when the runs may have changed (-1 when they cannot be watched: then only
  // the looks at nextLook tell).
  [[nodiscard]] int changes() const { return watch_.get(); }
  // Takes what made `changes` readable.
  void takeChanges();

  // Since when a core has been free, as one who waits for it has seen.
  struct FreeCore {
    Clock::time_point since = Clock::time_point::max();  // not free when last looked at
  };
  // When one who waits for a core with `free` should look again, events or not.
  [[nodiscard]] Clock::time_point nextLook(const FreeCore& free) const;

  // How many spares wait for a core to be prepared on: while one does, a ready spare's
  // further warm-up lets its core go, and takes none.
  void setWaitingToPrepare(int count) { waitingToPrepare_ = count; }
  // Takes a core for a preparation when one has been free for kFreeBefore; looked at
  // again and again by one who waits, with `free` kept between the looks.
  bool takeCoreIfFree(FreeCore& free);
  // Takes a core for a ready spare's further warm-up likewise, when no spare waits to be
  // prepared.
  bool takeCoreForWarmingFurther(FreeCore& free);
  // Whether a ready spare's further warm-up should let its core go: runs (or the spares
  // being prepared) want more cores than there are, or a spare waits to be prepared (one
  // more spare on the shelf is worth more than one warmed further).
  [[nodiscard]] bool coreWantedElsewhere() const;
  void giveBack();

 private:
  [[nodiscard]] bool free() const;

  const int cores_;
  posix::UniqueFd runsLock_;  // looked at only: it holds no place
  posix::UniqueFd watch_;     // inotify, on the runs lock
  Clock::time_point changed_ = Clock::time_point::min();
  int preparing_ = 0;
  int waitingToPrepare_ = 0;
};

}  // namespace qjbconv::engine

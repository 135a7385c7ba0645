#pragma once

#include <chrono>

#include "engine/keeper/keeper_clock.h"

namespace qjbconv::engine {

// The user's runs as the keeper sees them: how many convert now, and a descriptor that
// becomes readable when that may have changed (a run opens the shelf's runs lock as it
// starts and closes it as it ends, a killed one too).
class RunsWatch {
 public:
  virtual ~RunsWatch() = default;
  [[nodiscard]] virtual int inProgress() const = 0;
  // -1 when the runs cannot be watched: only the looks at CoreBudget::nextLook tell then.
  [[nodiscard]] virtual int changes() const = 0;
  // Takes what made `changes` readable; whether anything had.
  virtual bool takeChanges() = 0;
};

// The cores a keeper's spares are prepared and warmed on: those that the user's runs and
// the spares being prepared leave free. Runs come first. A core is handed out as a token
// that gives it back when it is dropped. Used by the keeper's loop alone: nothing here is
// shared between threads.
class CoreBudget {
 public:
  using TimePoint = KeeperClock::TimePoint;
  // How long runs must have left a core free before a spare is prepared on it (a gap
  // between two runs that come one after another is no free core).
  static constexpr auto kFreeBefore = std::chrono::milliseconds(100);

  CoreBudget(RunsWatch& runs, int cores, const KeeperClock& clock);
  CoreBudget(const CoreBudget&) = delete;
  CoreBudget& operator=(const CoreBudget&) = delete;

  // A core taken from the budget, given back as it is dropped.
  class Core {
   public:
    Core() = default;
    Core(Core&& other) noexcept : budget_(other.budget_) { other.budget_ = nullptr; }
    Core& operator=(Core&& other) noexcept;
    ~Core() { reset(); }
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    [[nodiscard]] explicit operator bool() const { return budget_ != nullptr; }
    void reset() noexcept;

   private:
    friend class CoreBudget;
    explicit Core(CoreBudget& budget) : budget_(&budget) {}
    CoreBudget* budget_ = nullptr;
  };

  [[nodiscard]] int changes() const { return runs_.changes(); }
  void takeChanges();

  // Since when a core has been free, as one who waits for it has seen.
  struct FreeCore {
    TimePoint since = TimePoint::max();  // not free when last looked at
  };
  // When one who waits for a core with `free` should look again, events or not.
  [[nodiscard]] TimePoint nextLook(const FreeCore& free) const;

  // How many spares wait for a core to be prepared on: while one does, a ready spare's
  // further warm-up lets its core go, and takes none.
  void setWaitingToPrepare(int count) { waitingToPrepare_ = count; }
  // A core for a preparation once one has been free for kFreeBefore (an empty token
  // until then); looked at again and again by one who waits, with `free` kept between.
  [[nodiscard]] Core takeCoreIfFree(FreeCore& free);
  // A core for a ready spare's further warm-up likewise, when no spare waits to be
  // prepared.
  [[nodiscard]] Core takeCoreForWarmingFurther(FreeCore& free);
  // A core for a preparation that costs a small part of a run, whatever the runs take:
  // at most as many such preparations at once as there are cores.
  [[nodiscard]] Core takeCoreBesideRuns();
  // Whether a ready spare's further warm-up should let its core go: runs (or the spares
  // being prepared) want more cores than there are, or a spare waits to be prepared (one
  // more spare on the shelf is worth more than one warmed further).
  [[nodiscard]] bool coreWantedElsewhere() const;
  // Cores held now, for the loop's tests.
  [[nodiscard]] int held() const { return preparing_; }

 private:
  [[nodiscard]] bool free() const;

  RunsWatch& runs_;
  const int cores_;
  const KeeperClock& clock_;
  TimePoint changed_ = TimePoint::min();
  int preparing_ = 0;
  int waitingToPrepare_ = 0;
};

}  // namespace qjbconv::engine

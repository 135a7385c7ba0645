#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/keeper/core_budget.h"
#include "engine/keeper/keeper_clock.h"
#include "engine/keeper/keeper_slot.h"
#include "engine/keeper/served_claim.h"
#include "engine/keeper/spare_engine.h"
#include "engine/shelf/shelf.h"
#include "posix/system_log.h"

namespace qjbconv::engine {

struct KeeperSettings {
  std::chrono::seconds warm{30};  // how long a spare waits for a claim
  int spares = 1;                 // how many wait at once
  int cores = 1;                  // the cores the keeper may run on
};

// The keeper's loop: its rules are written at the top of keeper_loop.cc. It speaks to its
// engines, the user's runs and the time only through the interfaces it is given.
class KeeperLoop {
 public:
  KeeperLoop(SpareShelf shelf, SpareEngines& engines, RunsWatch& runs, const KeeperClock& clock,
             posix::SystemLog& log, KeeperSettings settings, ServingBounds bounds = {});
  ~KeeperLoop();
  KeeperLoop(const KeeperLoop&) = delete;
  KeeperLoop& operator=(const KeeperLoop&) = delete;

  // Until every slot has ended and no run is served; the keeper's exit status.
  int run();
  // How many times the loop has waited for events so far (any thread may ask).
  [[nodiscard]] long waits() const { return waits_.load(); }

 private:
  void guarded(Slot& slot, const std::function<void()>& step);
  void handToWorker(Slot& slot, SlotState state, Worker::Job work);
  void enter(Slot& slot, SlotState state);
  void endSlot(Slot& slot, const std::string& why, int status, bool mayStartAgain);
  void needsCore(Slot& slot);
  void advance(Slot& slot);
  void prepareOnAFreeCore(Slot& slot);
  void started(Slot& slot, std::unique_ptr<SpareEngine> engine);
  void startFailed(Slot& slot, const Failure& failure);
  void handAStep(Slot& slot, SlotState state);
  void stepTaken(Slot& slot, bool whole);
  void stepFailed(Slot& slot, const Failure& failure);
  void engineEndedWhileWaiting(Slot& slot);
  bool serveIfClaimed(Slot& slot);
  void whileWaiting(Slot& slot);
  [[nodiscard]] KeeperClock::TimePoint acceptAgainAfterBackOff() const;
  [[nodiscard]] bool allEnded() const;
  [[nodiscard]] int countNeedingCores() const;
  [[nodiscard]] std::size_t enginesHeld() const;
  void waitForEvents();
  void lookAtClaims();

  SpareShelf shelf_;
  SpareEngines& engines_;
  const KeeperClock& clock_;
  posix::SystemLog& log_;
  const KeeperSettings settings_;
  const ServingBounds bounds_;
  CoreBudget cores_;  // before the slots: their spares hold its cores
  LoopInbox inbox_;
  KeeperClock::TimePoint lastClaim_ = KeeperClock::TimePoint::min();
  bool acceptFailing_ = false;
  std::atomic<long> waits_{0};
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::unique_ptr<ServedClaim>> served_;
};

// The line a keeper logs when `failure` (one it did not expect) ends it or one of its
// spares' slots.
[[nodiscard]] std::string unexpectedEnd(const std::exception_ptr& failure);

}  // namespace qjbconv::engine

#pragma once

#include <memory>

#include "engine/keeper/core_budget.h"
#include "engine/keeper/keeper_clock.h"
#include "engine/keeper/keeper_worker.h"
#include "engine/keeper/spare_engine.h"
#include "engine/shelf/shelf.h"

namespace qjbconv::engine {

// Where a slot of the keeper is with its spare. While the worker has the spare
// (kStarting, kWarmingUp, kWarmingFurther) only the worker touches it; otherwise only the
// loop does.
enum class SlotState {
  kNeedsCore,       // no spare: waits for a free core, and for room in the pool, to prepare one
  kStarting,        // the worker starts the spare's engine; offered as warming
  kWarmingUp,       // the worker takes the first warm-up step; offered as warming
  kQuiet,           // ready; waits unclaimed a while before it warms further
  kWantsCore,       // ready; waits for a free core to warm further on
  kWarmingFurther,  // ready; the worker takes a further step, on a core of its own
  kWarmed,          // ready, warmed as far as it goes
  kEnded,           // for want of a claim or of a core (a claim starts it again), or of a way
                    // to prepare a spare at all
};

// Whether the spare waits with the loop, its engine idle: it is sampled seldom then.
[[nodiscard]] inline bool waitsWithTheLoop(SlotState state) {
  return state == SlotState::kQuiet || state == SlotState::kWantsCore ||
         state == SlotState::kWarmed;
}

// A slot's spare: offered from the start of its preparation, its engine once the worker
// has started it, and the core it is prepared or warmed further on, while it holds one.
struct Spare {
  std::unique_ptr<SpareOffer> offer;
  std::unique_ptr<SpareEngine> engine;
  CoreBudget::Core core;
  KeeperClock::TimePoint readyAt = KeeperClock::TimePoint::max();
  KeeperClock::TimePoint quietUntil = KeeperClock::TimePoint::max();
};

struct Slot {
  explicit Slot(LoopInbox& inbox) : worker(inbox) {}
  SlotState state = SlotState::kNeedsCore;
  std::unique_ptr<Spare> spare;   // before the worker: the worker, which may use it, ends first
  KeeperClock::TimePoint giveUp;  // while it needs a core
  CoreBudget::FreeCore free;      // while it waits for a core
  KeeperClock::TimePoint acceptAgainAt = KeeperClock::TimePoint::min();  // after a claim not taken
  bool mayStartAgain = false;  // once ended: for want of a claim or a core
  int status = 0;              // once ended
  Worker worker;
};

}  // namespace qjbconv::engine

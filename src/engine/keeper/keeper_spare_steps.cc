// A slot's spare from its engine's start to its claim: the keeper's rules are written at
// the top of keeper_loop.cc.
#include <algorithm>

#include "base/utf8.h"
#include "engine/keeper/keeper_loop.h"
#include "engine/process/limits.h"
#include "posix/posix_error.h"

namespace qjbconv::engine {
namespace {

// How long a ready spare waits unclaimed before it warms further: a caller's next job
// mostly comes sooner, and would wait behind the step under way; the first step has
// warmed what the user's runs save already.
constexpr auto kQuietBeforeWarmingFurther = std::chrono::seconds(3);
// How long a spare's claims wait after one could not be accepted for want of resources.
constexpr auto kAcceptBackOff = std::chrono::seconds(1);

// Whether the engine was ended for not answering in time.
bool endedUnanswered(const SpareEngine& engine) {
  const auto stopped = engine.stopFailure();
  return stopped && unanswered(*stopped);
}

}  // namespace

KeeperClock::TimePoint KeeperLoop::acceptAgainAfterBackOff() const {
  return clock_.now() + kAcceptBackOff;
}

void KeeperLoop::started(Slot& slot, std::unique_ptr<SpareEngine> engine) {
  slot.spare->engine = std::move(engine);
  // A run that asked meanwhile is served; otherwise the warm-up begins.
  if (serveIfClaimed(slot)) return;
  handAStep(slot, SlotState::kWarmingUp);
}

void KeeperLoop::startFailed(Slot& slot, const Failure& failure) {
  if (!unanswered(failure)) throw failure;  // ends the slot
  log_.warn("the spare's engine ended while it started: " + toUtf8(failure.explanation()));
  needsCore(slot);  // the next spare is prepared in its place
}

void KeeperLoop::handAStep(Slot& slot, SlotState state) {
  Spare& spare = *slot.spare;
  // A claim the system could not take lets the step go on until the back-off is over.
  const auto claimsAgain = slot.acceptAgainAt;
  handToWorker(slot, state, [this, &slot, &spare, claimsAgain] {
    try {
      const bool whole = spare.engine->warmUpStep([&] {
        return clock_.now() >= claimsAgain && spare.offer->asked(std::chrono::milliseconds(0));
      });
      return std::function<void()>([this, &slot, whole] { stepTaken(slot, whole); });
    } catch (const Failure& failure) {
      return std::function<void()>([this, &slot, failure] { stepFailed(slot, failure); });
    }
  });
}

void KeeperLoop::stepTaken(Slot& slot, bool whole) {
  Spare& spare = *slot.spare;
  if (slot.state == SlotState::kWarmingUp) {
    if (!whole) {  // stopped for a run that waits
      if (serveIfClaimed(slot)) return;
      return handAStep(slot, SlotState::kWarmingUp);
    }
    spare.offer->nowReady();
    spare.readyAt = clock_.now();
    spare.quietUntil = spare.readyAt + kQuietBeforeWarmingFurther;
    spare.core.reset();
    return enter(slot, spare.engine->warmedUp() ? SlotState::kWarmed : SlotState::kQuiet);
  }
  if (spare.engine->warmedUp()) {
    spare.core.reset();
    return enter(slot, SlotState::kWarmed);
  }
  if (serveIfClaimed(slot)) return;
  if (spare.core && !cores_.coreWantedElsewhere())
    return handAStep(slot, SlotState::kWarmingFurther);
  spare.core.reset();
  enter(slot, SlotState::kWantsCore);
}

void KeeperLoop::stepFailed(Slot& slot, const Failure& failure) {
  Spare& spare = *slot.spare;
  const bool gone = spare.engine->ended() || unanswered(failure) || endedUnanswered(*spare.engine);
  if (slot.state == SlotState::kWarmingUp) {
    // Another failure of the first step ends the slot: an engine that cannot warm up
    // would otherwise be started again without end.
    if (!gone) throw failure;
    return engineEndedWhileWaiting(slot);
  }
  // Ready already, the spare serves as it is; an engine that ended is told by its end.
  if (!gone) log_.warn("the spare's warm-up stopped: " + toUtf8(failure.explanation()));
  spare.core.reset();
  enter(slot, SlotState::kWarmed);
}

void KeeperLoop::engineEndedWhileWaiting(Slot& slot) {
  const auto& engine = *slot.spare->engine;
  log_.warn("the spare's engine ended while it waited: " +
            toUtf8(engine.stopFailure().value_or(engineEndedFailure()).explanation()));
  needsCore(slot);  // not offered any longer: the next spare is prepared in its place
}

bool KeeperLoop::serveIfClaimed(Slot& slot) {
  Spare& spare = *slot.spare;
  const auto now = clock_.now();
  if (now < slot.acceptAgainAt) return false;
  int acceptError = 0;
  auto claim = spare.offer->claimIfAsked(spare.engine->details(), &acceptError);
  if (acceptError != 0) {
    if (!acceptFailing_)
      log_.warn("cannot take a run's claim of a spare (" +
                toUtf8(posix::systemErrorText(acceptError)) +
                "): the run converts on its own, and claims are taken again a second later");
    acceptFailing_ = true;
    slot.acceptAgainAt = acceptAgainAfterBackOff();
    return false;
  }
  if (!claim) return false;
  acceptFailing_ = false;
  lastClaim_ = now;
  spare.engine->lookSlowly(false);
  served_.push_back(std::make_unique<ServedClaim>(std::move(spare.engine), std::move(*claim),
                                                  inbox_, clock_, bounds_));
  needsCore(slot);
  // Runs are back: every slot that ended for want of a claim or a core keeps a spare again.
  for (auto& other : slots_) {
    if (other->state == SlotState::kEnded && other->mayStartAgain) needsCore(*other);
  }
  return true;
}

// A ready spare with the loop: gone, claimed, out of time, or warmed further on a core.
void KeeperLoop::whileWaiting(Slot& slot) {
  Spare& spare = *slot.spare;
  // An engine that ended is not handed over: the run that asked finds nobody there.
  if (spare.engine->ended() || endedUnanswered(*spare.engine)) return engineEndedWhileWaiting(slot);
  if (serveIfClaimed(slot)) return;
  const auto now = clock_.now();
  if (now >= std::max(spare.readyAt, lastClaim_) + settings_.warm)
    return endSlot(
        slot, "a spare's slot ends: no run claimed a spare within " + secondsText(settings_.warm),
        0, true);
  if (slot.state == SlotState::kQuiet) {
    if (now < spare.quietUntil) return;
    enter(slot, SlotState::kWantsCore);
  }
  if (slot.state != SlotState::kWantsCore) return;
  spare.core = cores_.takeCoreForWarmingFurther(slot.free);
  if (!spare.core) return;
  slot.free = {};
  handAStep(slot, SlotState::kWarmingFurther);
}

}  // namespace qjbconv::engine

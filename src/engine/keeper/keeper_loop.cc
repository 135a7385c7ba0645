// The keeper of a user's warm spares, as one loop. What a reader needs to know of it is
// here, each rule once:
//
// Events in (one poll on the loop's thread, each descriptor watched for its owner):
//   - a run's claim: a connection waiting on a spare's socket on the shelf;
//   - a spare's engine ending: its end descriptor (its supervisor ending it past a limit
//     tells the same way);
//   - a served run letting its spare go (its connection ends), or its claim's thread
//     telling what it does: the inbox;
//   - the user's runs changing: the core budget's watch;
//   - a worker's outcome: the inbox;
//   - time: the poll's timeout, the soonest of what the slots and claims wait for.
// Work out: what blocks (an engine's start, a warm-up step) is handed to the worker of the
// spare's slot; its outcome comes back to the loop as a continuation. A served claim's
// requests are read and answered on its own thread, which forks nothing.
//
// Rules:
//   1. Who owns a spare. A slot (one per QJBCONV_WARM_SPARES) has at most one spare being
//      prepared or waiting. While the slot's worker runs a job for it, only the worker
//      touches the spare; otherwise only the loop. A claimed spare's engine passes to a
//      ServedClaim, which the loop owns; only the claim's thread speaks to the engine then.
//   2. Which thread forks. Engines are started on their slot's worker, which lives until
//      the keeper ends: an engine's death signal follows the thread that forked it, so no
//      engine dies while the keeper keeps or serves it, and every engine dies with the
//      keeper however it ends.
//   3. When a spare may be claimed. It is offered on the shelf from its start, as warming,
//      and as ready once the first step of its warm-up is done. A claim is answered only
//      while the spare is with the loop: once its engine is up, and between warm-up steps
//      (a step stops before its next save when a run waits).
//   4. Cores. A slot prepares a spare only on a core taken from the budget, which runs come
//      first to; a ready spare warms further only once it has waited unclaimed for a while
//      (kQuietBeforeWarmingFurther), only on a core, and gives the core back when a run or
//      another slot's preparation wants it.
//   5. The pool. The keeper holds at most twice QJBCONV_WARM_SPARES engines, spares and
//      served claims together: a slot whose spare was claimed prepares its next at once,
//      unless that many are held; then it waits for a served claim to end. So runs that
//      come one after another never wait for a preparation, and a process that claims
//      every spare and holds the claims holds no more than that.
//   6. Ends of a spare. An engine that ends while its spare waits (or that does not answer
//      its start or a warm-up step in time) is replaced by the slot's next spare. A ready
//      spare waits for a claim until the warm time has passed since it was ready or since
//      the keeper's last claim, whichever is later: while runs come, every slot's spare
//      waits. A slot ends when no run claimed its spare in that time, when no core was free
//      for the warm time, or when its spare could not be prepared otherwise; one ended for
//      want of a claim or of a core starts again at the keeper's next claim. The keeper
//      ends, with one line, once every slot has ended and no run is served.
//   7. Served claims. The loop never waits for a claim's thread, and only that thread
//      writes to the run: a run that sends no request, or takes no answer, within its
//      bound (ServingBounds), that passes its time limit (counted from the claim), or
//      whose engine ends, is told or let go by the loop, which ends the engine and the
//      connection; the thread then ends on its own.
//   8. Claims the system cannot take. When a claim cannot be accepted for want of
//      descriptors or memory, the run goes cold within its own bound, the keeper says so
//      once, and the spare's claims are looked at again only after kAcceptBackOff.
//   9. Sampling. Each engine's supervisor samples it on a thread of its own and only ends
//      it past a limit; it samples seldom whenever the spare waits with the loop, at full
//      rate only while a step or a served request runs.
//  10. What a stop takes down. A stop signal is not an event of this loop: the process's
//      stop handler, the same as a run's, takes down every engine and folder and ends the
//      process at once, whatever the loop and the workers are doing.
#include "engine/keeper/keeper_loop.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "engine/process/random_name.h"

namespace qjbconv::engine {
namespace {

using TimePoint = KeeperClock::TimePoint;

}  // namespace

KeeperLoop::KeeperLoop(SpareShelf shelf, SpareEngines& engines, RunsWatch& runs,
                       const KeeperClock& clock, posix::SystemLog& log, KeeperSettings settings,
                       ServingBounds bounds)
    : shelf_(std::move(shelf)),
      engines_(engines),
      clock_(clock),
      log_(log),
      settings_(settings),
      bounds_(bounds),
      cores_(runs, settings.cores, clock) {
  for (int i = 0; i < settings_.spares; ++i) {
    auto& slot = *slots_.emplace_back(std::make_unique<Slot>(inbox_));
    slot.giveUp = clock_.now() + settings_.warm;
  }
}

KeeperLoop::~KeeperLoop() {
  served_.clear();
  slots_.clear();  // each worker ends after its job, then its spare
}

int KeeperLoop::run() {
  for (;;) {
    for (auto& slot : slots_) guarded(*slot, [&] { advance(*slot); });
    if (allEnded() && served_.empty()) break;
    waitForEvents();
  }
  log_.warn("the keeper ends: no spare is left to keep");
  int status = 0;
  for (const auto& slot : slots_) status = std::max(status, slot->status);
  return status;
}

bool KeeperLoop::allEnded() const {
  return std::all_of(slots_.begin(), slots_.end(),
                     [](const auto& slot) { return slot->state == SlotState::kEnded; });
}

std::size_t KeeperLoop::enginesHeld() const {
  return served_.size() +
         static_cast<std::size_t>(std::count_if(
             slots_.begin(), slots_.end(), [](const auto& slot) { return bool(slot->spare); }));
}

int KeeperLoop::countNeedingCores() const {
  return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](const auto& slot) {
    return slot->state == SlotState::kNeedsCore;
  }));
}

// Runs `step` for `slot`; a failure it did not expect ends the slot, with a line.
void KeeperLoop::guarded(Slot& slot, const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& failure) {
    endSlot(slot, "a spare's slot ends: cannot prepare a spare: " + toUtf8(failure.explanation()),
            1, false);
  } catch (...) {
    endSlot(slot, "a spare's slot " + unexpectedEnd(std::current_exception()), 1, false);
  }
}

void KeeperLoop::enter(Slot& slot, SlotState state) {
  slot.state = state;
  if (slot.spare && slot.spare->engine) slot.spare->engine->lookSlowly(waitsWithTheLoop(state));
}

void KeeperLoop::endSlot(Slot& slot, const std::string& why, int status, bool mayStartAgain) {
  log_.warn(why);
  slot.spare.reset();  // withdrawn, its engine ended with its folders, its core given back
  slot.state = SlotState::kEnded;
  slot.status = status;
  slot.mayStartAgain = mayStartAgain;
}

// The slot looks for a core to prepare its next spare on, from now for the warm time.
void KeeperLoop::needsCore(Slot& slot) {
  slot.spare.reset();
  slot.state = SlotState::kNeedsCore;
  slot.giveUp = clock_.now() + settings_.warm;
  slot.free = {};
}

// Hands `work` to the slot's worker: it runs there and returns what the loop does next;
// whatever it throws is thrown on the loop, for the slot, as the loop's own.
void KeeperLoop::handToWorker(Slot& slot, SlotState state, Worker::Job work) {
  enter(slot, state);
  slot.worker.hand([this, &slot, work = std::move(work)]() -> std::function<void()> {
    std::function<void()> then;
    std::exception_ptr failed;
    try {
      then = work();
    } catch (...) {
      failed = std::current_exception();
    }
    return [this, &slot, then = std::move(then), failed] {
      guarded(slot, [&] {
        if (failed) std::rethrow_exception(failed);
        then();
      });
    };
  });
}

void KeeperLoop::advance(Slot& slot) {
  cores_.setWaitingToPrepare(countNeedingCores());
  if (slot.state == SlotState::kNeedsCore) return prepareOnAFreeCore(slot);
  if (waitsWithTheLoop(slot.state)) return whileWaiting(slot);
}

void KeeperLoop::prepareOnAFreeCore(Slot& slot) {
  const auto now = clock_.now();
  if (enginesHeld() >= 2 * slots_.size()) {
    // Served claims fill the pool, and end within their bounds: the warm time counts from
    // when there is room again.
    slot.giveUp = now + settings_.warm;
    return;
  }
  auto core =
      engines_.startsCheaply() ? cores_.takeCoreBesideRuns() : cores_.takeCoreIfFree(slot.free);
  if (!core) {
    if (now >= slot.giveUp)
      endSlot(slot,
              "a spare's slot ends: runs left no core free for a spare within " +
                  secondsText(settings_.warm),
              0, true);
    return;
  }
  slot.spare = std::make_unique<Spare>();
  slot.spare->core = std::move(core);
  // Offered from the start, as warming: a run that finds no ready spare waits for this
  // one rather than starting an engine of its own beside it.
  slot.spare->offer = std::make_unique<SpareOffer>(shelf_, unguessableName(), Readiness::kWarming);
  handToWorker(slot, SlotState::kStarting, [this, &slot] {
    try {
      // Held so that an engine whose outcome the loop never takes is ended all the same.
      auto engine = std::make_shared<std::unique_ptr<SpareEngine>>(engines_.start());
      return std::function<void()>([this, &slot, engine] { started(slot, std::move(*engine)); });
    } catch (const Failure& failure) {
      return std::function<void()>([this, &slot, failure] { startFailed(slot, failure); });
    }
  });
  cores_.setWaitingToPrepare(countNeedingCores());
}

}  // namespace qjbconv::engine

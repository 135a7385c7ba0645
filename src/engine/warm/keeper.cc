// The keeper of a user's warm spares, as one loop. What a reader needs to know of it is
// here, each rule once:
//
// Events in (one poll on the keeper's main thread):
//   - a run's claim: a connection waiting on a spare's socket on the shelf;
//   - a spare's engine ending: its pidfd (and its supervisor ending it past a limit, which
//     the pidfd tells too);
//   - a served run letting its spare go: its connection ends;
//   - the runs lock changing: the core budget's watch (core_budget.h);
//   - a worker's outcome: the inbox's descriptor;
//   - time: the poll's timeout, the soonest of what the spares and claims wait for (a
//     spare's warm time, a served spare's time limit, the next look for a free core).
// Work out: what blocks (an engine's start and connection, a warm-up step) is handed to
// the worker of the spare's slot; its outcome comes back to the loop as a continuation.
// A claimed spare's engine converts the run's document on the run's requests, on its
// ServedClaim's own thread, which forks nothing and tells the loop when the run let go.
//
// Rules:
//   1. Who owns a spare. A slot (one per QJBCONV_WARM_SPARES) has at most one spare
//      being prepared or waiting. While the slot's worker runs a job for it, only the
//      worker touches the spare (its offer, session, engine and warm-up); otherwise only
//      the loop. A claimed spare's session passes to a ServedClaim, which the loop owns
//      and whose thread alone speaks to its engine.
//   2. Which thread forks. Engines are started on their slot's worker, which lives until
//      the keeper ends: an engine's death signal follows the thread that forked it, so no
//      engine dies while the keeper keeps or serves it, and every engine dies with the
//      keeper however it ends.
//   3. When a spare may be claimed. It is offered on the shelf from its start, as
//      warming, and as ready once the first step of its warm-up is done. A claim is
//      answered only while the spare is with the loop: once its engine is up, and between
//      warm-up steps (a step stops before its next save when a run waits, see WarmUp).
//   4. Cores. A slot prepares a spare only on a core taken from the budget, which runs
//      come first to; a ready spare warms further only once it has waited unclaimed for
//      a while (kQuietBeforeWarmingFurther), only on a core, and gives the core back when
//      a run or another slot's preparation wants it.
//   5. Ends of a spare. An engine that ends while its spare waits (or that does not
//      answer its start or a warm-up step in time) is replaced by the slot's next spare.
//      A slot ends when no core was free within the warm time, when no run claimed its
//      spare within the warm time, or when its spare could not be prepared otherwise. The
//      keeper ends once every slot has ended and no run is served.
//   6. What a stop takes down. A stop signal is not an event of this loop: the process's
//      stop handler, the same as a run's, takes down every engine and folder and ends the
//      process at once, whatever the loop and the workers are doing.
//   7. Each engine's supervisor samples it on a thread of its own and only ends it past
//      a limit; it decides nothing else.
#include "engine/warm/keeper.h"

#include <poll.h>
#include <sched.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "base/number_text.h"
#include "base/utf8.h"
#include "engine/process/random_name.h"
#include "engine/uno/own_engine.h"
#include "engine/warm/core_budget.h"
#include "engine/warm/keeper_worker.h"
#include "engine/warm/served_claim.h"
#include "engine/warm/spare.h"
#include "engine/warm/user_shelf.h"
#include "posix/poll_until.h"

namespace qjbconv::engine {
namespace {

using posix::UniqueFd;
using Clock = std::chrono::steady_clock;

std::string seconds(std::chrono::seconds count) {
  return toUtf8(numberText(count.count())) + " s";
}

// Only a kernel without pidfds (before Linux 5.3) tells a waiting spare's end by a look
// this often.
constexpr auto kLookForAnEndWithoutPidfd = std::chrono::milliseconds(50);

// How long a ready spare waits unclaimed before it warms further: a caller's next job
// mostly comes sooner, and would wait behind the step under way; the first step has
// warmed what the user's runs save already.
constexpr auto kQuietBeforeWarmingFurther = std::chrono::seconds(3);

// The cores this process may run on.
int usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(1, CPU_COUNT(&cores));
}

struct Slot {
  enum class Phase { kNeedsCore, kWithWorker, kWaiting, kEnded };
  explicit Slot(LoopInbox& inbox) : worker(inbox) {}
  std::unique_ptr<Spare> spare;  // before the worker: the worker, which may use it, ends first
  Phase phase = Phase::kNeedsCore;
  Clock::time_point giveUp;  // while it needs a core
  CoreBudget::FreeCore free;
  int status = 0;
  Worker worker;
};

class Keeper {
 public:
  Keeper(SpareShelf shelf, std::chrono::seconds warm, posix::SystemLog& log, int spares)
      : shelf_(std::move(shelf)), warm_(warm), log_(log), cores_(shelf_, usableCores()) {
    for (int i = 0; i < spares; ++i) {
      auto& slot = *slots_.emplace_back(std::make_unique<Slot>(inbox_));
      slot.giveUp = Clock::now() + warm_;
    }
  }

  // Until every slot has ended and no run is served; the keeper's exit status.
  int run() {
    for (;;) {
      for (auto& slot : slots_) guarded(*slot, [&] { advance(*slot); });
      if (allEnded() && served_.empty()) break;
      waitForEvents();
    }
    int status = 0;
    for (const auto& slot : slots_) status = std::max(status, slot->status);
    return status;
  }

 private:
  [[nodiscard]] bool allEnded() const {
    return std::all_of(slots_.begin(), slots_.end(),
                       [](const auto& slot) { return slot->phase == Slot::Phase::kEnded; });
  }

  // Runs `step` for `slot`; a failure it did not expect ends the slot, with a line.
  template <typename Step>
  void guarded(Slot& slot, Step&& step) {
    try {
      step();
    } catch (const Failure& failure) {
      endSlot(slot, "cannot prepare a spare: " + toUtf8(failure.explanation()), 1);
    } catch (...) {
      endSlot(slot, unexpectedEnd(std::current_exception()), 1);
    }
  }

  void endSlot(Slot& slot, const std::string& why, int status) {
    log_.warn(why);
    dropSpare(slot);
    slot.phase = Slot::Phase::kEnded;
    slot.status = status;
  }

  // The slot's spare withdrawn and its engine ended with its folders; the core it held
  // given back.
  void dropSpare(Slot& slot) {
    if (slot.spare && slot.spare->coreHeld) cores_.giveBack();
    slot.spare.reset();
  }

  // The slot looks for a core to prepare its next spare on, from now for the warm time.
  void needsCore(Slot& slot) {
    dropSpare(slot);
    slot.phase = Slot::Phase::kNeedsCore;
    slot.giveUp = Clock::now() + warm_;
    slot.free = {};
  }

  // Hands `work` to the slot's worker: it runs there and returns what the loop does
  // next; whatever it throws is thrown on the loop, for the slot, as the loop's own.
  template <typename Work>
  void handToWorker(Slot& slot, Work work) {
    slot.phase = Slot::Phase::kWithWorker;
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

  // What the slot does next, without waiting.
  void advance(Slot& slot) {
    cores_.setWaitingToPrepare(countNeedingCores());
    switch (slot.phase) {
      case Slot::Phase::kNeedsCore:
        return prepareOnAFreeCore(slot);
      case Slot::Phase::kWaiting:
        return whileWaiting(slot);
      case Slot::Phase::kWithWorker:
      case Slot::Phase::kEnded:
        return;
    }
  }

  void prepareOnAFreeCore(Slot& slot) {
    cores_.setWaitingToPrepare(countNeedingCores());
    if (!cores_.takeCoreIfFree(slot.free)) {
      if (Clock::now() >= slot.giveUp)
        endSlot(slot,
                "runs left no core free for a spare within " + seconds(warm_) + ": the keeper ends",
                0);
      return;
    }
    slot.spare = std::make_unique<Spare>();
    // Offered from the start, as warming: a run that finds no ready spare waits for this
    // one rather than starting an engine of its own beside it.
    slot.spare->offer =
        std::make_unique<SpareOffer>(shelf_, unguessableName(), Readiness::kWarming);
    Spare& spare = *slot.spare;
    handToWorker(slot, [this, &slot, &spare, recent = recentSaveFormats(shelf_)] {
      try {
        startSpareEngine(spare, warm_, recent);
      } catch (const Failure& failure) {
        return std::function<void()>([this, &slot, failure] { engineDidNotStart(slot, failure); });
      }
      return std::function<void()>([this, &slot] { withTheLoop(slot); });
    });
    cores_.setWaitingToPrepare(countNeedingCores());
  }

  [[nodiscard]] int countNeedingCores() const {
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](const auto& slot) {
      return slot->phase == Slot::Phase::kNeedsCore;
    }));
  }

  void engineDidNotStart(Slot& slot, const Failure& failure) {
    if (!unanswered(failure)) throw failure;  // ends the slot
    log_.warn("the spare's engine ended while it started: " + toUtf8(failure.explanation()));
    needsCore(slot);  // the next spare is prepared in its place
  }

  // The spare is back with the loop, its engine up: a run that asked meanwhile is served,
  // and otherwise the warm-up goes on until the spare is ready.
  void withTheLoop(Slot& slot) {
    slot.phase = Slot::Phase::kWaiting;
    Spare& spare = *slot.spare;
    if (serveIfClaimed(slot)) return;
    if (spare.ready) return;
    handAWarmUpStep(slot);
  }

  void handAWarmUpStep(Slot& slot) {
    Spare& spare = *slot.spare;
    handToWorker(slot, [this, &slot, &spare] {
      try {
        const bool whole = takeWarmUpStep(spare);
        return std::function<void()>([this, &slot, whole] { warmUpStepTaken(slot, whole); });
      } catch (const Failure& failure) {
        return std::function<void()>([this, &slot, failure] { warmUpStepFailed(slot, failure); });
      }
    });
  }

  void warmUpStepTaken(Slot& slot, bool whole) {
    Spare& spare = *slot.spare;
    if (whole && !spare.ready) {
      spare.ready = true;
      spare.offer->nowReady();
      spare.until = Clock::now() + warm_;
      spare.quietUntil = Clock::now() + kQuietBeforeWarmingFurther;
    }
    spare.warmedEnough = spare.warmedEnough || spare.warming->done();
    withTheLoop(slot);
  }

  void warmUpStepFailed(Slot& slot, const Failure& failure) {
    Spare& spare = *slot.spare;
    const bool gone =
        spare.engine->ended() || unanswered(failure) || endedUnanswered(*spare.engine);
    if (!spare.ready) {
      // Another failure of the first step ends the slot: an engine that cannot warm up
      // would otherwise be started again without end.
      if (!gone) throw failure;
      return engineEndedWhileWaiting(slot);
    }
    // Ready already, the spare serves as it is; an engine that ended is told by its end.
    if (!gone) log_.warn("the spare's warm-up stopped: " + toUtf8(failure.explanation()));
    spare.warmedEnough = true;
    slot.phase = Slot::Phase::kWaiting;
  }

  void engineEndedWhileWaiting(Slot& slot) {
    const auto& engine = *slot.spare->engine;
    log_.warn("the spare's engine ended while it waited: " +
              toUtf8(engine.stopFailure().value_or(engineEndedFailure()).explanation()));
    needsCore(slot);  // not offered any longer: the next spare is prepared in its place
  }

  // A run's claim answered, the spare handed to it and served; the slot prepares its next.
  bool serveIfClaimed(Slot& slot) {
    Spare& spare = *slot.spare;
    auto claim = spare.offer->claimIfAsked(spare.details);
    if (!claim) return false;
    spare.engine->lookSlowly(false);
    served_.push_back(std::make_unique<ServedClaim>(std::move(spare.session), *spare.engine,
                                                    std::move(*claim), inbox_));
    needsCore(slot);
    return true;
  }

  // A spare with the loop: gone, claimed, out of time, or warmed further on a free core.
  void whileWaiting(Slot& slot) {
    Spare& spare = *slot.spare;
    // An engine that ended is not handed over: the run that asked finds nobody there.
    if (spare.engine->ended() || endedUnanswered(*spare.engine))
      return engineEndedWhileWaiting(slot);
    if (serveIfClaimed(slot)) return;
    if (!spare.ready) return handAWarmUpStep(slot);
    if (Clock::now() >= spare.until) {
      return endSlot(slot, "no run claimed a spare within " + seconds(warm_) + ": the keeper ends",
                     0);
    }
    if (!spare.warmedEnough && Clock::now() < spare.quietUntil) {
      if (spare.coreHeld) {
        cores_.giveBack();
        spare.coreHeld = false;
      }
      return;
    }
    if (spare.warmedEnough) {
      if (spare.coreHeld) {
        cores_.giveBack();
        spare.coreHeld = false;
      }
      // Waiting, the engine does nothing and grows no more: it is looked at seldom.
      if (!spare.lookedAtSlowly) spare.engine->lookSlowly(true);
      spare.lookedAtSlowly = true;
      return;
    }
    if (spare.coreHeld && !cores_.coreWantedElsewhere()) return handAWarmUpStep(slot);
    if (spare.coreHeld) {
      cores_.giveBack();
      spare.coreHeld = false;
    } else {
      spare.coreHeld = cores_.takeCoreForWarmingFurther(spare.free);
      if (!spare.coreHeld) return;
      spare.free = {};
      handAWarmUpStep(slot);
    }
  }

  // Waits for the next event, or until the soonest time a slot or a claim must look.
  void waitForEvents() {
    std::vector<pollfd> waiting{{inbox_.descriptor(), POLLIN, 0}, {cores_.changes(), POLLIN, 0}};
    auto next = Clock::time_point::max();
    for (const auto& slot : slots_) {
      const bool withTheLoop = slot->phase == Slot::Phase::kWaiting;
      const Spare* spare = withTheLoop ? slot->spare.get() : nullptr;
      waiting.push_back({spare ? spare->offer->descriptor() : -1, POLLIN, 0});
      waiting.push_back({spare ? spare->engine->endDescriptor() : -1, POLLIN, 0});
      if (slot->phase == Slot::Phase::kNeedsCore)
        next = std::min({next, slot->giveUp, cores_.nextLook(slot->free)});
      if (!spare) continue;
      next = std::min(next, spare->until);
      if (!spare->warmedEnough && spare->ready && Clock::now() < spare->quietUntil)
        next = std::min(next, spare->quietUntil);
      else if (!spare->warmedEnough && !spare->coreHeld)
        next = std::min(next, cores_.nextLook(spare->free));
      if (spare->engine->endDescriptor() < 0)
        next = std::min(next, Clock::now() + kLookForAnEndWithoutPidfd);
    }
    const std::size_t firstClaim = waiting.size();
    const std::size_t watchedClaims = served_.size();
    for (const auto& claim : served_) {
      claim->watch(waiting);
      next = std::min(next, claim->nextLook());
    }
    const int left = posix::pollTimeout(next);
    const int timeout = left < 0 ? -1 : std::min(left, 60'000);
    if (::poll(waiting.data(), waiting.size(), timeout) < 0 && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "the keeper's wait");

    if (waiting[1].revents != 0) cores_.takeChanges();
    // Each outcome knows its slot, and a failure in it ends that slot alone.
    if (waiting[0].revents != 0) {
      for (auto& outcome : inbox_.take()) outcome();
    }
    // Slots look at their own events when they advance; claims here (those served since
    // the wait began are looked at next time).
    std::vector<std::unique_ptr<ServedClaim>> goOn;
    for (std::size_t i = 0; i < served_.size(); ++i) {
      if (i >= watchedClaims || !letGo(*served_[i], &waiting[firstClaim + 2 * i]))
        goOn.push_back(std::move(served_[i]));
    }
    served_ = std::move(goOn);  // the engines of those let go end here, with their folders
  }

  // Whether the run that claimed the spare has let it go (or its time to do so is out).
  bool letGo(ServedClaim& claim, const pollfd* watched) {
    try {
      if (!claim.look(watched)) return false;
      if (const auto& told = claim.told())
        log_.warn("the spare's engine was stopped: " + toUtf8(told->explanation()));
    } catch (...) {
      log_.warn(unexpectedEnd(std::current_exception()));
    }
    return true;
  }

  SpareShelf shelf_;
  std::chrono::seconds warm_;
  posix::SystemLog& log_;
  CoreBudget cores_;
  LoopInbox inbox_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::unique_ptr<ServedClaim>> served_;
};

}  // namespace

std::string unexpectedEnd(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Failure& known) {
    return "ends: " + toUtf8(known.explanation());
  } catch (const std::exception& error) {
    return std::string("ends: ") + error.what();
  } catch (...) {
    return "ends after a failure it cannot describe";
  }
}

int keepSpares(posix::SystemLog& log) {
  const auto warm = warmSeconds();
  if (!warm) {
    log.warn("warm spares are off (QJBCONV_WARM is not a positive whole number): no spare kept");
    return 0;
  }
  std::string refusal;
  auto shelf = userShelf(&refusal);
  if (!shelf) {
    log.warn(refusal + ": no spare kept");
    return 0;
  }
  // One keeper per user: a second one has nothing to do.
  const UniqueFd lock = openKeeperLock(*shelf);
  if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return 0;
  Keeper keeper(std::move(*shelf), *warm, log, sparesToKeep());
  return keeper.run();
}

}  // namespace qjbconv::engine

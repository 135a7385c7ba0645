#include "engine/warm/keeper.h"

#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/number_text.h"
#include "base/utf8.h"
#include "engine/process/limits.h"
#include "engine/process/random_name.h"
#include "engine/shelf/handover.h"
#include "engine/uno/engine_session.h"
#include "engine/uno/installation.h"
#include "engine/uno/own_engine.h"
#include "engine/warm/core_budget.h"
#include "engine/warm/user_shelf.h"
#include "engine/warm/warm_up.h"
#include "posix/ending_signals.h"
#include "posix/environment.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;
using Clock = std::chrono::steady_clock;

// How often a ready spare that gave its core up looks for one to warm further on (a claim
// is answered at once all the same).
constexpr auto kLookForCoreWhileReady = std::chrono::seconds(1);

std::string seconds(std::chrono::seconds count) {
  return toUtf8(numberText(count.count())) + " s";
}

// How long a spare's engine may take to answer a step of its warm-up, and to start (a
// first start on a fresh profile does more; within the 60 s after which any engine's
// connection is given up, so that a spare's end is of the kind that is replaced): each
// takes well under a second on an idle machine, but many times that on a loaded one
// (starts past 15 s were seen beside a test suite). One stopped or hung past its bound is
// ended and replaced, rather than holding its core until its time is up.
constexpr auto kStepAnswerBound = std::chrono::seconds(30);
constexpr auto kStartAnswerBound = std::chrono::seconds(45);

// While it lives, the engine must answer within kStepAnswerBound.
class StepBound {
 public:
  explicit StepBound(OwnEngine& engine) : engine_(engine) {
    engine_.expectAnswerWithin(kStepAnswerBound);
  }
  ~StepBound() { engine_.answered(); }
  StepBound(const StepBound&) = delete;
  StepBound& operator=(const StepBound&) = delete;

 private:
  OwnEngine& engine_;
};

bool unanswered(const Failure& failure) {
  return failure.ending() == Failure::Ending::kUnanswered;
}

bool endedUnanswered(const OwnEngine& engine) {
  const auto stopped = engine.stopFailure();
  return stopped && unanswered(*stopped);
}

// How long a run that was told its spare's end has to let the spare go before the keeper
// takes the spare's folders down: it needs no more than to notice.
constexpr auto kLetGo = std::chrono::seconds(10);

// Serves the run that claimed the spare until it lets the spare go or ends. An engine that
// ends or passes a limit meanwhile (its time counted from the claim) is ended and the run
// is told why, in one line; its folders stay until the run has let the spare go (it may be
// putting its document into the inbox still), a short while at most. The end told is
// returned.
std::optional<Failure> serveClaim(OwnEngine& engine, int claim) {
  auto until = Clock::now() + engine.limits().time;
  std::optional<Failure> told;
  const auto tell = [&](Failure end) {
    // The line first: the run reads it as soon as the engine's end reaches it.
    const std::string line = encodeEnd(end);
    (void)::send(claim, line.data(), line.size(), MSG_NOSIGNAL);
    engine.awaitEnd(std::chrono::milliseconds(0));  // ended now, if it is not yet
    told = std::move(end);
    until = Clock::now() + kLetGo;
  };
  const int ended = engine.endDescriptor();
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) {
      if (told) return told;
      tell(timeLimitFailure(engine.limits()));
      continue;
    }
    // The engine's end wakes us through its pidfd while it matters; only a kernel without
    // one (before Linux 5.3) leaves a look every 50 ms to tell it.
    const bool watchEngine = !told && ended >= 0;
    const long long wait = told || ended >= 0 ? left : std::min<long long>(left, 50);
    std::array<pollfd, 2> waiting{{{claim, POLLIN, 0}, {ended, POLLIN, 0}}};
    const int ready = ::poll(waiting.data(), watchEngine ? 2 : 1, static_cast<int>(wait));
    if (ready < 0 && errno != EINTR) return told;
    if (waiting[0].revents != 0) {
      std::array<char, 64> ignored{};
      const ssize_t got = ::recv(claim, ignored.data(), ignored.size(), MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return told;  // let go
    }
    if (told) continue;
    if (auto stopped = engine.stopFailure()) {
      tell(std::move(*stopped));
    } else if (engine.ended()) {
      tell(engineEndedFailure());
    }
  }
}

// The cores this process may run on.
int usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(1, CPU_COUNT(&cores));
}

// What the keeper's spares share: the shelf, the log (one line at a time), and the cores,
// which runs come first to.
class Keeping {
 public:
  Keeping(SpareShelf shelf, std::chrono::seconds warm, posix::SystemLog& log)
      : shelf_(std::move(shelf)), warm_(warm), log_(log), cores_(shelf_, usableCores()) {}

  const SpareShelf& shelf() const { return shelf_; }
  std::chrono::seconds warm() const { return warm_; }

  void warn(std::string_view line) {
    std::lock_guard lock(mutex_);
    log_.warn(line);
  }

  CoreBudget& cores() { return cores_; }

 private:
  SpareShelf shelf_;
  std::chrono::seconds warm_;
  posix::SystemLog& log_;
  std::mutex mutex_;  // the log's
  CoreBudget cores_;
};

// Offers a spare whose engine is up until a run claims it, and returns the connection to
// that run. A run that waited for the engine is served at once; otherwise the warm-up's
// first step is taken on the `core` taken for the preparation, and the spare is ready.
// While it waits it is warmed further, a step at a time: on that core until a run or the
// preparation of another spare needs it, then whenever a core is free again and no spare
// waits to be prepared; a run's claim stops a step before its next save.
// Nothing when no run claimed it within the warm time or its engine ended (also when it
// was ended for not answering a step of the warm-up within kStepAnswerBound).
std::optional<UniqueFd> offerUntilClaimed(Keeping& keeping, CoreBudget::TakenCore& core,
                                          EngineSession& session, OwnEngine& engine,
                                          SpareOffer& offer, const std::string& details) {
  const auto runWaits = [&] { return offer.asked(std::chrono::milliseconds(0)); };
  WarmUp warming(session, recentSaveFormats(keeping.shelf()));
  for (;;) {
    if (auto claim = offer.claimIfAsked(details)) return claim;
    try {
      const StepBound answering(engine);
      if (warming.next(runWaits)) break;
    } catch (const Failure& failure) {
      // Another failure of the first step ends the spare's thread: an engine that cannot
      // warm up would otherwise be started again without end.
      if (unanswered(failure) || endedUnanswered(engine)) return std::nullopt;
      throw;
    }
  }
  offer.nowReady();
  const auto until = Clock::now() + keeping.warm();
  CoreBudget::FreeCore free;
  while (!warming.done() && Clock::now() < until && !engine.ended()) {
    if (offer.asked(core.held() ? std::chrono::milliseconds(0) : kLookForCoreWhileReady)) {
      if (auto claim = offer.claimIfAsked(details)) return claim;
    } else if (core.held() && !keeping.cores().coreWantedElsewhere()) {
      try {
        const StepBound answering(engine);
        warming.next(runWaits);
      } catch (const Failure& failure) {
        // Ready already, the spare serves as it is; an engine that ended is told below.
        if (!engine.ended() && !endedUnanswered(engine))
          keeping.warn("the spare's warm-up stopped: " + toUtf8(failure.explanation()));
        break;
      }
    } else if (core.held()) {
      core.giveBack();
    } else {
      core.takeAgainForWarmingFurther(free);
    }
  }
  core.giveBack();
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
  // Waiting, the engine does nothing and grows no more: it is looked at seldom meanwhile.
  engine.lookSlowly(true);
  auto claim = offer.awaitClaim(std::max(left, std::chrono::milliseconds(0)), details,
                                engine.endDescriptor());
  engine.lookSlowly(false);
  return claim;
}

// The threads that serve the runs which claimed a spare thread's spares. Engines are tied
// to the thread that started them (they end with it): the spare's thread waits for each
// before it ends, and gathers those that have ended as it goes, so that a long-lived
// keeper holds no more threads than it serves.
class ServedClaims {
 public:
  ServedClaims() = default;
  ~ServedClaims() {
    for (auto& claim : claims_) {
      if (claim.thread.joinable()) claim.thread.join();
    }
  }
  ServedClaims(const ServedClaims&) = delete;
  ServedClaims& operator=(const ServedClaims&) = delete;

  void gatherEnded() {
    std::erase_if(claims_, [](Serving& claim) {
      if (claim.thread.joinable() && !*claim.done) return false;
      if (claim.thread.joinable()) claim.thread.join();
      return true;
    });
  }

  // Serves `claim` with `engine` on a thread of its own; the engine ends with its session
  // once the run has let it go.
  void serve(Keeping& keeping, OwnEngine& engine, std::unique_ptr<EngineSession> session,
             UniqueFd claim) {
    Serving& served = claims_.emplace_back();
    served.thread = std::thread([&keeping, &engine, session = std::move(session),
                                 claim = std::move(claim), done = served.done]() mutable {
      try {
        if (const auto stopped = serveClaim(engine, claim.get()))
          keeping.warn("the spare's engine was stopped: " + toUtf8(stopped->explanation()));
      } catch (...) {
        keeping.warn(unexpectedEnd(std::current_exception()));
      }
      session.reset();  // the engine ends here, its folders with it
      *done = true;
    });
  }

 private:
  struct Serving {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };
  std::vector<Serving> claims_;
};

// A spare's engine, started and connected within the bound of a step, with its inbox; the
// session owns the engine. Failure as the engine's start fails (of the unanswered kind
// when it did not answer in time: the session has ended it then).
struct SpareEngine {
  std::unique_ptr<EngineSession> session;
  OwnEngine* engine;
};
SpareEngine startSpareEngine(std::chrono::seconds warm) {
  auto own = std::make_unique<OwnEngine>(
      findInstallation(), FileAccess{},
      std::chrono::steady_clock::now() + warm + limitsFromEnvironment().time);
  OwnEngine& engine = *own;
  engine.expectAnswerWithin(kStartAnswerBound);
  auto session = std::make_unique<EngineSession>(std::move(own));
  engine.answered();
  {
    posix::VisibleStep step;
    fs::create_directory(engine.scratch() / kInbox);
  }
  return {std::move(session), &engine};
}

// One spare after another, until one is not claimed in time or no core was free for the
// next: each prepared on a free core, offered, and handed to a thread that serves the run
// that claimed it while the next is prepared. Returns the keeper's exit status for it.
int keepOneSpare(Keeping& keeping) {
  ServedClaims served;
  const auto warm = keeping.warm();
  for (;;) {
    served.gatherEnded();
    if (!keeping.cores().awaitFreeCore(Clock::now() + warm)) {
      keeping.warn("runs left no core free for a spare within " + seconds(warm) +
                   ": the keeper ends");
      return 0;
    }
    try {
      CoreBudget::TakenCore core(keeping.cores());
      // Offered from the start, as warming: a run that finds no ready spare waits for this
      // one rather than starting an engine of its own beside it.
      SpareOffer offer(keeping.shelf(), unguessableName(), Readiness::kWarming);
      auto [session, enginePointer] = startSpareEngine(warm);
      OwnEngine& engine = *enginePointer;
      const EnginePipe pipe = engine.pipe();
      const std::string details =
          encodeDetails({pipe.name, pipe.folder, pipe.process, engine.scratch(), engine.limits(),
                         posix::localeAndZone()});
      auto claim = offerUntilClaimed(keeping, core, *session, engine, offer, details);
      if (!claim && (engine.ended() || endedUnanswered(engine))) {
        // Not offered any longer: the next spare is prepared in its place.
        keeping.warn("the spare's engine ended while it waited: " +
                     toUtf8(engine.stopFailure().value_or(engineEndedFailure()).explanation()));
        continue;
      }
      if (!claim) {
        keeping.warn("no run claimed a spare within " + seconds(warm) + ": the keeper ends");
        return 0;  // the engine ends with its folders
      }
      served.serve(keeping, engine, std::move(session), std::move(*claim));
    } catch (const Failure& failure) {
      if (unanswered(failure)) {
        keeping.warn("the spare's engine ended while it started: " + toUtf8(failure.explanation()));
        continue;  // the next spare is prepared in its place
      }
      keeping.warn("cannot prepare a spare: " + toUtf8(failure.explanation()));
      return 1;
    }
  }
}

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
  Keeping keeping(std::move(*shelf), *warm, log);
  std::vector<int> statuses(static_cast<std::size_t>(sparesToKeep()), 0);
  std::vector<std::thread> spares;
  for (auto& status : statuses) {
    spares.emplace_back([&keeping, &status] {
      try {
        status = keepOneSpare(keeping);
      } catch (...) {
        keeping.warn(unexpectedEnd(std::current_exception()));
        status = 1;
      }
    });
  }
  for (auto& spare : spares) spare.join();
  return *std::max_element(statuses.begin(), statuses.end());
}

}  // namespace qjbconv::engine

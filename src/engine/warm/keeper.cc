#include "engine/warm/keeper.h"

#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <thread>

#include "base/number_text.h"
#include "base/utf8.h"
#include "engine/process/limits.h"
#include "engine/process/random_name.h"
#include "engine/uno/engine_session.h"
#include "engine/uno/installation.h"
#include "engine/uno/own_engine.h"
#include "engine/warm/handover.h"
#include "engine/warm/user_shelf.h"
#include "engine/warm/warm_up.h"
#include "posix/environment.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;
using Clock = std::chrono::steady_clock;

// How long no run must have converted before a spare is prepared.
constexpr auto kQuietBeforePreparing = std::chrono::milliseconds(300);

std::string seconds(std::chrono::seconds count) {
  return toUtf8(numberText(count.count())) + " s";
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

// Waits until no run of the user has converted for a moment: a spare prepared while runs
// come one after another would take the processor from them, and they would not wait for
// it. False when that moment did not come within `warm`.
bool awaitQuiet(const SpareShelf& shelf, std::chrono::seconds warm) {
  const UniqueFd runs = openRunsLock(shelf);
  if (!runs) return true;  // nothing to tell by: prepare at once
  const auto giveUp = Clock::now() + warm;
  auto quietSince = Clock::now();
  for (;;) {
    if (::flock(runs.get(), LOCK_EX | LOCK_NB) == 0) {
      ::flock(runs.get(), LOCK_UN);
      if (Clock::now() - quietSince >= kQuietBeforePreparing) return true;
    } else {
      quietSince = Clock::now();
    }
    if (Clock::now() >= giveUp) return false;
    // A lock tells nobody when it is released, and a wait for it cannot be bounded: runs
    // are looked for every 20 ms, which costs nothing a run would notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int keepSpares(posix::SystemLog& log) {
  const auto warm = warmSeconds();
  if (!warm) {
    log.warn("warm spares are off (QJBCONV_WARM is not a positive whole number): no spare kept");
    return 0;
  }
  std::string refusal;
  const auto shelf = userShelf(&refusal);
  if (!shelf) {
    log.warn(refusal + ": no spare kept");
    return 0;
  }
  // One keeper per user: a second one has nothing to do.
  const UniqueFd lock = openKeeperLock(*shelf);
  if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return 0;
  for (;;) {
    if (!awaitQuiet(*shelf, *warm)) {
      log.warn("runs never paused for a spare within " + seconds(*warm) + ": the keeper ends");
      return 0;
    }
    try {
      auto own = std::make_unique<OwnEngine>(
          findInstallation(), FileAccess{},
          std::chrono::steady_clock::now() + *warm + limitsFromEnvironment().time);
      OwnEngine& engine = *own;
      EngineSession session(std::move(own));
      fs::create_directory(engine.scratch() / kInbox);
      warmUp(session);
      SpareOffer offer(*shelf, unguessableName());
      const EnginePipe pipe = engine.pipe();
      const SpareDetails details{pipe.name,        pipe.folder,     pipe.process,
                                 engine.scratch(), engine.limits(), posix::localeAndZone()};
      const auto claim =
          offer.awaitClaim(*warm, encodeDetails(details), {}, engine.endDescriptor());
      if (!claim && engine.ended()) {
        // Not offered any longer: the next spare is prepared in its place.
        log.warn("the spare's engine ended while it waited: " +
                 toUtf8(engine.stopFailure().value_or(engineEndedFailure()).explanation()));
        continue;
      }
      if (!claim) {
        log.warn("no run claimed the spare within " + seconds(*warm) + ": the keeper ends");
        return 0;  // the engine ends with its folders
      }
      if (const auto stopped = serveClaim(engine, claim->get()))
        log.warn("the spare's engine was stopped: " + toUtf8(stopped->explanation()));
    } catch (const Failure& failure) {
      log.warn("cannot prepare a spare: " + toUtf8(failure.explanation()));
      return 1;
    }
  }
}

}  // namespace qjbconv::engine

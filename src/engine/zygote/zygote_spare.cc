#include "engine/zygote/zygote_spare.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/utf8.h"
#include "engine/process/limits.h"
#include "engine/shelf/frames.h"

namespace qjbconv::engine {
namespace {

Failure childFailure(const std::u16string& cause, Failure::Ending ending) {
  return Failure(failures::kAutomationError).in(u"the spare's engine").because(cause).as(ending);
}

}  // namespace

ZygoteSpare::ZygoteSpare(ZygoteChild child, EngineLimits limits, std::string details)
    : child_(std::move(child)), limits_(std::move(limits)), details_(std::move(details)) {
  const std::string word = awaitWord(std::chrono::steady_clock::now() + kZygoteChildStartBound);
  if (word == "ready") return;
  end();
  if (const auto told = decodeAnswer(word); told && told->failure)
    throw Failure(*told->failure).as(Failure::Ending::kNotStarted);
  throw childFailure(u"it said what is not an answer", Failure::Ending::kNotStarted);
}

ZygoteSpare::~ZygoteSpare() {
  end();
}

std::string ZygoteSpare::awaitWord(std::chrono::steady_clock::time_point deadline,
                                   std::optional<Failure> late) {
  Frame frame;
  switch (receiveFrame(child_.channel.get(), deadline, frame)) {
    case FrameWait::kReceived:
      if (!frame.descriptor) return frame.text;
      stopFor(childFailure(u"it sent a descriptor", Failure::Ending::kEngineEnded));
      break;
    case FrameWait::kTimedOut:
      stopFor(late ? std::move(*late)
                   : childFailure(u"it did not answer in time", Failure::Ending::kUnanswered));
      break;
    case FrameWait::kClosed:
      stopFor(childFailure(u"it ended unexpectedly", Failure::Ending::kEngineEnded));
      break;
  }
  throw *stopFailure();
}

void ZygoteSpare::stopFor(Failure failure) {
  {
    std::lock_guard lock(mutex_);
    if (!stoppedFor_) stoppedFor_ = std::move(failure);
  }
  end();
}

std::optional<Failure> ZygoteSpare::stopFailure() const {
  std::lock_guard lock(mutex_);
  return stoppedFor_;
}

bool ZygoteSpare::ended() {
  pollfd end{child_.pidfd.get(), POLLIN, 0};
  return ::poll(&end, 1, 0) > 0;
}

void ZygoteSpare::end() {
  // The pidfd names this child whatever becomes of its id: no other process is signalled.
  (void)::syscall(SYS_pidfd_send_signal, child_.pidfd.get(), SIGKILL, nullptr, 0);
}

bool ZygoteSpare::warmUpStep(const std::function<bool()>& runWaits) {
  if (warmedUp_ || runWaits()) return false;
  if (!sendFrame(child_.channel.get(), "warm"))
    stopFor(childFailure(u"it ended unexpectedly", Failure::Ending::kEngineEnded));
  if (const auto stopped = stopFailure()) throw *stopped;
  const std::string word = awaitWord(std::chrono::steady_clock::now() + kZygoteChildStepBound);
  if (word == "step" || word == "done") {
    warmedUp_ = word == "done";
    return true;
  }
  const auto told = decodeAnswer(word);
  stopFor(told && told->failure
              ? *told->failure
              : childFailure(u"it said what is not an answer", Failure::Ending::kEngineEnded));
  throw *stopFailure();
}

void ZygoteSpare::claimed() {
  servedUntil_ = std::chrono::steady_clock::now() + limits_.time;
}

ServedAnswer ZygoteSpare::serve(const ServedRequest& request, int descriptor) {
  try {
    if (!sendFrame(child_.channel.get(), encodeRequest(request), descriptor))
      stopFor(childFailure(u"it ended unexpectedly", Failure::Ending::kEngineEnded));
    if (const auto stopped = stopFailure()) return {*stopped};
    // Past the run's time limit, counted from the claim: told as a run's own engine tells it.
    const auto answer = decodeAnswer(awaitWord(servedUntil_, timeLimitFailure(limits_)));
    if (answer) return *answer;
    stopFor(childFailure(u"it said what is not an answer", Failure::Ending::kEngineEnded));
    return {stopFailure()};
  } catch (const Failure& failure) {
    return {failure};
  }
}

ZygoteSpares::ZygoteSpares(StartZygote startZygote, SpareEngines& fallback, posix::SystemLog& log,
                           std::function<std::string()> details,
                           std::function<std::string()> forkWord)
    : startZygote_(std::move(startZygote)),
      fallback_(fallback),
      log_(log),
      details_(std::move(details)),
      forkWord_(std::move(forkWord)) {}

void ZygoteSpares::fallBack(const Failure& why) {
  forking_ = false;
  zygote_.reset();
  if (!fellBack_)
    log_.warn("spares are started as engines of their own: " + std::string(why.what()));
  fellBack_ = true;
}

std::unique_ptr<SpareEngine> ZygoteSpares::start() {
  std::optional<ZygoteChild> child;
  {
    // Each slot's worker starts its spares: one fork asked of the zygote at a time.
    std::lock_guard lock(mutex_);
    if (!started_) {
      started_ = true;
      try {
        zygote_ = startZygote_();
        forking_ = zygote_ != nullptr;
      } catch (const Failure& failure) {
        fallBack(failure);
      }
    }
    if (zygote_) {
      try {
        child =
            zygote_->fork(std::chrono::steady_clock::now() + kZygoteChildStartBound, forkWord_());
      } catch (const Failure& failure) {
        // A child that did not start is replaced as an engine's start would be; a zygote
        // that can fork no more gives way to engines of our own.
        if (!zygote_->broken()) throw;
        fallBack(failure);
      }
    }
  }
  if (child) {
    try {
      return std::make_unique<ZygoteSpare>(std::move(*child), limitsFromEnvironment(), details_());
    } catch (const Failure& failure) {
      // A child that cannot start its engine here (it could not be shut in, say) would
      // fail alike again: engines of our own serve instead.
      std::lock_guard lock(mutex_);
      fallBack(failure);
    }
  }
  return fallback_.start();
}

}  // namespace qjbconv::engine

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/failure.h"
#include "engine/process/limits.h"
#include "engine/shelf/handover.h"

namespace qjbconv::engine {

// A spare's engine as the keeper's loop knows it. What blocks (a warm-up step, a served
// request) runs on the slot's worker or on the served claim's thread; the rest answers at
// once and is the loop's. Destroying it ends the engine and takes its folders down.
class SpareEngine {
 public:
  virtual ~SpareEngine() = default;

  // What a run that claims the spare is handed.
  [[nodiscard]] virtual std::string details() const = 0;
  // The limits the engine is held to, its time counted from the claim.
  [[nodiscard]] virtual const EngineLimits& limits() const = 0;

  // Takes the warm-up's next step within its bound; it stops before its next save once
  // `runWaits` says so. Whether a whole step was taken. Failure as the engine's (of the
  // unanswered kind when it did not answer within the step's bound).
  virtual bool warmUpStep(const std::function<bool()>& runWaits) = 0;
  // Whether every step has been taken.
  [[nodiscard]] virtual bool warmedUp() const = 0;

  // Readable once the engine has ended (-1 where the kernel cannot tell: `ended` then).
  [[nodiscard]] virtual int endDescriptor() = 0;
  [[nodiscard]] virtual bool ended() = 0;
  // Why the engine was stopped (a limit, or no answer in time); nothing while it was not.
  [[nodiscard]] virtual std::optional<Failure> stopFailure() const = 0;
  // While the engine waits with nothing to do, it is sampled seldom.
  virtual void lookSlowly(bool slowly) = 0;

  // A run claimed it now: its time limit counts from here.
  virtual void claimed() = 0;
  // Answers one request of that run (`descriptor`: what came with it, -1 for none).
  [[nodiscard]] virtual ServedAnswer serve(const ServedRequest& request, int descriptor) = 0;
  // Ends the engine now, from any thread; a request under way fails with it.
  virtual void end() = 0;
};

// Where the keeper's engines come from.
class SpareEngines {
 public:
  virtual ~SpareEngines() = default;
  // Starts an engine within the bound of a start and sets its warm-up up; it blocks, and
  // runs on the slot's worker (an engine's death signal follows the thread that forked
  // it). Failure as the start fails: of the unanswered kind when the engine did not
  // answer in time.
  [[nodiscard]] virtual std::unique_ptr<SpareEngine> start() = 0;
  // Whether an engine now costs a small part of a run to start (one forked from engines
  // pre-initialised once): it is then prepared beside the user's runs, not only on a core
  // they leave free. May be asked from any thread.
  [[nodiscard]] virtual bool startsCheaply() const { return false; }
};

// Only a kernel without pidfds (before Linux 5.3) tells an engine's end by a look this
// often: its end descriptor is -1 then.
inline constexpr auto kLookForAnEndWithoutPidfd = std::chrono::milliseconds(50);

// Whether `failure` is an engine's that did not answer in time (its supervisor ended it).
[[nodiscard]] inline bool unanswered(const Failure& failure) {
  return failure.ending() == Failure::Ending::kUnanswered;
}

}  // namespace qjbconv::engine

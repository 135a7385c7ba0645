#pragma once

// A spare whose engine is a child of the zygote (zygote_link.h), started in the child's own
// process from the zygote's pre-initialised libraries. The keeper relays what the child is
// asked to do over its channel, in frames: "warm" takes the warm-up's next step ("step"
// when more follow, "done" after the last); a run's request goes as the run sent it
// (encodeRequest, with its descriptor) and the answer comes back as the run takes it
// (encodeAnswer). The child says "ready" once its engine is up, or how its start failed.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/keeper/spare_engine.h"
#include "engine/process/cleanup_on_stop.h"
#include "engine/zygote/zygote_link.h"
#include "posix/system_log.h"

namespace qjbconv::engine {

// How long a child may take to start its engine and to take a step of its warm-up: as an
// engine of our own may (spare.cc), where starts past 15 s were seen beside a test suite.
inline constexpr auto kZygoteChildStartBound = std::chrono::seconds(45);
inline constexpr auto kZygoteChildStepBound = std::chrono::seconds(30);

class ZygoteSpare final : public SpareEngine {
 public:
  // Waits within kZygoteChildStartBound for the child to say that its engine is up.
  // Failure as the child says its start failed, of the unanswered kind when it did not
  // answer in time, of the kind not started when it ended first (it is ended either way).
  ZygoteSpare(ZygoteChild child, EngineLimits limits, std::string details);
  ~ZygoteSpare() override;

  [[nodiscard]] std::string details() const override { return details_; }
  [[nodiscard]] const EngineLimits& limits() const override { return limits_; }
  bool warmUpStep(const std::function<bool()>& runWaits) override;
  [[nodiscard]] bool warmedUp() const override { return warmedUp_; }
  [[nodiscard]] int endDescriptor() override { return child_.pidfd.get(); }
  [[nodiscard]] bool ended() override;
  [[nodiscard]] std::optional<Failure> stopFailure() const override;
  void lookSlowly(bool) override {}
  void claimed() override;
  [[nodiscard]] ServedAnswer serve(const ServedRequest& request, int descriptor) override;
  void end() override;

 private:
  // The child's next frame within `deadline`; the child is ended and a failure thrown
  // when none comes: `late` when the time passed (else of the unanswered kind).
  std::string awaitWord(std::chrono::steady_clock::time_point deadline,
                        std::optional<Failure> late = std::nullopt);
  void stopFor(Failure failure);

  ZygoteChild child_;
  // Killed with everything by a stop of the keeper, before the folders it writes in go.
  TrackedProcess tracked_{child_.pidfd.get()};
  EngineLimits limits_;
  std::string details_;
  bool warmedUp_ = false;
  std::chrono::steady_clock::time_point servedUntil_;
  mutable std::mutex mutex_;
  std::optional<Failure> stoppedFor_;
};

// The keeper's engines from a zygote while one runs, else from `fallback` (today's own
// engines): a zygote that cannot be started, ends or cannot fork, or a child of it that
// cannot start its engine, is told in the keeper's log once, and spares come from
// `fallback` from then on.
class ZygoteSpares final : public SpareEngines {
 public:
  using StartZygote = std::function<std::unique_ptr<ZygoteLink>()>;
  // `details`: what a run that claims a spare is handed; `forkWord`: what each new child
  // is told (zygote_link.h).
  ZygoteSpares(StartZygote startZygote, SpareEngines& fallback, posix::SystemLog& log,
               std::function<std::string()> details, std::function<std::string()> forkWord);
  [[nodiscard]] std::unique_ptr<SpareEngine> start() override;
  // While a zygote it started is there to fork.
  [[nodiscard]] bool startsCheaply() const override { return forking_; }

 private:
  void fallBack(const Failure& why);

  StartZygote startZygote_;
  SpareEngines& fallback_;
  posix::SystemLog& log_;
  std::function<std::string()> details_, forkWord_;
  std::unique_ptr<ZygoteLink> zygote_;
  std::mutex mutex_;  // guards what follows
  bool started_ = false, fellBack_ = false;
  std::atomic<bool> forking_ = false;
};

}  // namespace qjbconv::engine

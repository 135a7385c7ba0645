#pragma once

// Stand-ins for what the keeper's loop speaks to (its engines, the user's runs, the time,
// its log), each a state the tests set and look at from their own thread.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/keeper/core_budget.h"
#include "engine/keeper/keeper_clock.h"
#include "engine/keeper/spare_engine.h"
#include "posix/system_log.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine::testing {

// Moves only when told; a wait for a time it has not reached yet ends only by an event.
class FakeClock final : public KeeperClock {
 public:
  FakeClock();
  [[nodiscard]] TimePoint now() const override;
  [[nodiscard]] int timeoutFor(TimePoint next) const override;
  [[nodiscard]] int moved() const override { return moved_.get(); }
  void takeMoves() const override;
  // Moves the clock on; the move's number.
  long advance(std::chrono::milliseconds by);
  // Who takes the moves tells, through `turn`, which of its turns it is in.
  void countTurnsWith(std::function<long()> turn) { turn_ = std::move(turn); }
  // Whether the taker has taken move `move` and finished the turn it took it in.
  [[nodiscard]] bool takenAndDone(long move) const;

 private:
  std::atomic<TimePoint::rep> at_;
  posix::UniqueFd moved_;  // eventfd
  std::atomic<long> moves_{0};
  mutable std::atomic<long> taken_{0};
  mutable std::atomic<long> takenInTurn_{0};
  std::function<long()> turn_;
};

class FakeRuns final : public RunsWatch {
 public:
  FakeRuns();
  [[nodiscard]] int inProgress() const override { return count_.load(); }
  [[nodiscard]] int changes() const override { return changes_.get(); }
  bool takeChanges() override;
  void set(int count);

 private:
  std::atomic<int> count_{0};
  posix::UniqueFd changes_;  // eventfd
};

class FakeLog final : public posix::SystemLog {
 public:
  void warn(std::string_view line) override;
  // How many lines hold `part`.
  [[nodiscard]] int count(const std::string& part) const;
  [[nodiscard]] std::string all() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// One fake engine's state: what the loop did to it, and what the test makes it do.
struct FakeEngineState {
  explicit FakeEngineState(int number);
  const int number;
  EngineLimits limits;
  int stepsToWarm = 2;  // steps until it is warmed up
  // Set by the test: the next warm-up step, or a served request, waits until let go.
  bool holdSteps = false;
  bool holdRequests = false;

  void endIt(std::optional<Failure> why = std::nullopt);  // as if the engine ended
  void letStepsGo();
  // What the loop did to it so far, read under its lock.
  template <typename Read>
  auto locked(Read read) const {
    std::lock_guard lock(mutex);
    return read();
  }
  [[nodiscard]] bool ended() const {
    return locked([&] { return ended_; });
  }
  [[nodiscard]] int stepsTaken() const {
    return locked([&] { return steps; });
  }
  [[nodiscard]] int requestsServed() const {
    return locked([&] { return served; });
  }
  [[nodiscard]] int claims() const {
    return locked([&] { return claimed; });
  }
  [[nodiscard]] bool sampledSlowly() const {
    return locked([&] { return slowly; });
  }
  [[nodiscard]] bool inAStep() const {
    return locked([&] { return stepping; });
  }
  [[nodiscard]] bool inARequest() const {
    return locked([&] { return serving; });
  }

  mutable std::mutex mutex;
  std::condition_variable changed;
  bool ended_ = false;
  std::optional<Failure> stopped;
  int steps = 0;
  int served = 0;
  int claimed = 0;
  bool slowly = false;
  bool stepping = false;
  bool serving = false;
  posix::UniqueFd endFd;  // eventfd, readable once ended
};

class FakeEngine final : public SpareEngine {
 public:
  explicit FakeEngine(std::shared_ptr<FakeEngineState> state) : state_(std::move(state)) {}
  ~FakeEngine() override { state_->endIt(); }
  [[nodiscard]] std::string details() const override;
  [[nodiscard]] const EngineLimits& limits() const override { return state_->limits; }
  bool warmUpStep(const std::function<bool()>& runWaits) override;
  [[nodiscard]] bool warmedUp() const override;
  [[nodiscard]] int endDescriptor() override { return state_->endFd.get(); }
  [[nodiscard]] bool ended() override { return state_->ended(); }
  [[nodiscard]] std::optional<Failure> stopFailure() const override;
  void lookSlowly(bool slowly) override;
  void claimed() override;
  [[nodiscard]] ServedAnswer serve(const ServedRequest& request, int descriptor) override;
  void end() override { state_->endIt(); }

 private:
  std::shared_ptr<FakeEngineState> state_;
};

// Starts fake engines: the test queues what each start does (by default it succeeds), and
// may hold starts until it lets them go.
class FakeEngines final : public SpareEngines {
 public:
  [[nodiscard]] std::unique_ptr<SpareEngine> start() override;
  // The next starts fail with these, in order.
  void failNextStarts(std::vector<Failure> failures);
  void holdStarts(bool hold);
  // Every later start fails, of a kind that is not replaced: the slots end.
  void refuseStarts();
  [[nodiscard]] int started() const;
  [[nodiscard]] int startsAsked() const;
  // The state of the n-th engine started (from 0); it must have started.
  [[nodiscard]] std::shared_ptr<FakeEngineState> engine(int n) const;
  // How many engines are alive now.
  [[nodiscard]] int alive() const;
  [[nodiscard]] bool startsCheaply() const override { return cheap; }
  EngineLimits limits;             // what each new engine is held to
  std::atomic<bool> cheap{false};  // whether its engines start cheaply

 private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool hold_ = false;
  bool refuse_ = false;
  int asked_ = 0;
  std::deque<Failure> failures_;
  std::vector<std::shared_ptr<FakeEngineState>> engines_;
};

}  // namespace qjbconv::engine::testing

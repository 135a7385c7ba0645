#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/failure.h"
#include "engine/process/engine_process.h"
#include "engine/process/limits.h"
#include "engine/process/movable_deadline.h"
#include "engine/process/watchdog.h"

namespace qjbconv::engine {

// Holds a process to its limits: a thread of its own looks at it every `period` (at its
// whole process group every `groupEvery`th time, since the engine rarely starts helpers)
// and kills the group once the deadline has passed or its resident memory is over the
// limit, and remembers which. `current` gives the process to watch at each look (an
// engine may be restarted); nothing is watched while it gives none.
class Supervisor {
 public:
  enum class Breach { kNone, kTime, kMemory, kUnanswered };

  // `deadline` may be moved by its owner while the supervisor looks.
  Supervisor(EngineLimits limits, std::shared_ptr<const MovableDeadline> deadline,
             std::function<std::shared_ptr<EngineProcess>()> current,
             std::chrono::milliseconds period = std::chrono::milliseconds(20), int groupEvery = 25);
  ~Supervisor() = default;
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  [[nodiscard]] Breach breach() const { return breach_.load(); }

  // From now on the process must answer within `bound`, until `answered`: past it the
  // group is killed as at a limit. For a step that takes far less than the time limit,
  // so that a process stopped or hung in it is not waited for until the deadline.
  void expectAnswerWithin(std::chrono::seconds bound);
  void answered();

  // While a process does nothing (a spare's engine waiting for a claim grows no more), it
  // is looked at once a second, its whole group every half minute; `false` brings back the
  // period it was made with.
  void lookSlowly(bool slowly);

  // Why the process was stopped (440, "time limit of 300 s reached", of the limit's kind);
  // nothing while it was not.
  [[nodiscard]] std::optional<Failure> stopFailure() const;
  // Its reason alone, empty while it was not stopped.
  [[nodiscard]] std::u16string reason() const {
    const auto stopped = stopFailure();
    return stopped ? stopped->description() : std::u16string();
  }

 private:
  bool look();

  const EngineLimits limits_;
  const std::shared_ptr<const MovableDeadline> deadline_;
  const std::function<std::shared_ptr<EngineProcess>()> current_;
  const std::chrono::milliseconds period_;
  const int groupEvery_;
  std::atomic<bool> slowly_{false};
  int looks_ = 0;
  std::atomic<Breach> breach_{Breach::kNone};
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> answerBy_{Clock::time_point::max().time_since_epoch().count()};
  std::atomic<std::chrono::seconds::rep> answerBound_{0};
  Watchdog watchdog_;  // last: it looks until it is destroyed, first
};

// Runs `program` to its end, started as `EngineProcess` starts it and held to `limits`
// until `deadline` as a supervisor holds it, and returns its exit status. Failure 429 when
// it cannot be started; 440 with the limit's reason when it was stopped at one.
int runSupervised(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const Containment& containment,
                  EngineLimits limits, std::chrono::steady_clock::time_point deadline);

}  // namespace qjbconv::engine

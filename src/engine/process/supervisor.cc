#include "engine/process/supervisor.h"

#include "engine/process/process_memory.h"

#include <optional>

#include "base/failure.h"

namespace qjbconv::engine {

Supervisor::Supervisor(EngineLimits limits, std::shared_ptr<const MovableDeadline> deadline,
                       std::function<std::shared_ptr<EngineProcess>()> current,
                       std::chrono::milliseconds period, int groupEvery)
    : limits_(limits),
      deadline_(std::move(deadline)),
      current_(std::move(current)),
      period_(period),
      groupEvery_(groupEvery),
      watchdog_(period, [this] { return look(); }) {}

std::optional<Failure> Supervisor::stopFailure() const {
  switch (breach_.load()) {
    case Breach::kTime:
      return timeLimitFailure(limits_);
    case Breach::kMemory:
      return memoryLimitFailure(limits_);
    case Breach::kUnanswered:
      return unansweredFailure(std::chrono::seconds(answerBound_.load()));
    case Breach::kNone:
      break;
  }
  return std::nullopt;
}

void Supervisor::expectAnswerWithin(std::chrono::seconds bound) {
  answerBound_ = bound.count();
  answerBy_ = (Clock::now() + bound).time_since_epoch().count();
}

void Supervisor::answered() {
  answerBy_ = Clock::time_point::max().time_since_epoch().count();
}

namespace {
constexpr auto kSlowPeriod = std::chrono::seconds(1);
constexpr int kSlowGroupEvery = 30;
}  // namespace

void Supervisor::lookSlowly(bool slowly) {
  slowly_ = slowly;
  watchdog_.setPeriod(slowly ? std::chrono::milliseconds(kSlowPeriod) : period_);
}

bool Supervisor::look() {
  const auto process = current_();
  if (!process) return true;
  const pid_t group = process->groupWhileRunning();
  if (group < 0) return true;
  Breach breach = Breach::kNone;
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline_->get()) {
    breach = Breach::kTime;
  } else if (now.time_since_epoch().count() >= answerBy_.load()) {
    breach = Breach::kUnanswered;
  } else {
    const int groupEvery = slowly_ ? kSlowGroupEvery : groupEvery_;
    const std::uint64_t bytes =
        ++looks_ % groupEvery == 0 ? residentBytesOfGroup(group) : residentBytes(group);
    if (bytes > limits_.memoryMiB * 1024 * 1024) breach = Breach::kMemory;
  }
  if (breach == Breach::kNone) return true;
  breach_ = breach;
  process->killGroupFromAnotherThread();
  return false;
}

int runSupervised(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const Containment& containment,
                  EngineLimits limits, std::chrono::steady_clock::time_point deadline) {
  const auto process =
      std::make_shared<EngineProcess>(program, arguments, environment, containment);
  std::optional<int> status;
  {
    const Supervisor supervisor(limits, fixedDeadline(deadline), [&] { return process; });
    while (!(status = process->waitForExit(std::chrono::seconds(1)))) {
    }
    if (auto stopped = supervisor.stopFailure()) throw std::move(*stopped);
  }
  process->kill();  // the group may hold helpers even after the program has ended
  return *status;
}

}  // namespace qjbconv::engine

#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace qjbconv::engine {

// A deadline read by several threads that its owner may move: a spare's engine counts
// its time limit anew from the run's claim, for its supervisor and its connection alike.
class MovableDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit MovableDeadline(Clock::time_point at) : at_(at.time_since_epoch().count()) {}
  [[nodiscard]] Clock::time_point get() const {
    return Clock::time_point(Clock::duration(at_.load()));
  }
  void set(Clock::time_point at) { at_ = at.time_since_epoch().count(); }

 private:
  std::atomic<Clock::rep> at_;
};

// A deadline of its own for one who never moves it.
[[nodiscard]] inline std::shared_ptr<const MovableDeadline> fixedDeadline(
    MovableDeadline::Clock::time_point at) {
  return std::make_shared<const MovableDeadline>(at);
}

}  // namespace qjbconv::engine

#pragma once

#include <chrono>
#include <string>

namespace qjbconv::engine {

// The time the keeper's loop reads, and how its wait for a time is bounded: the system's
// steady clock in the keeper, a clock that moves only when told in the loop's tests.
class KeeperClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~KeeperClock() = default;
  [[nodiscard]] virtual TimePoint now() const = 0;
  // The poll timeout that ends a wait at `next`: whole milliseconds, 0 once it has come,
  // -1 for no bound.
  [[nodiscard]] virtual int timeoutFor(TimePoint next) const = 0;
  // Readable when the time moved otherwise than the system's clock moves (-1: never).
  [[nodiscard]] virtual int moved() const { return -1; }
  // Takes what made `moved` readable.
  virtual void takeMoves() const {}
};

// "30 s", as the keeper's lines give a time.
[[nodiscard]] inline std::string secondsText(std::chrono::seconds count) {
  return std::to_string(count.count()) + " s";
}

// The system's steady clock.
[[nodiscard]] const KeeperClock& systemClock();

}  // namespace qjbconv::engine

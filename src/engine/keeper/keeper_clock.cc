#include "engine/keeper/keeper_clock.h"

#include "posix/poll_until.h"

namespace qjbconv::engine {
namespace {

class SteadyClock final : public KeeperClock {
 public:
  [[nodiscard]] TimePoint now() const override { return std::chrono::steady_clock::now(); }
  [[nodiscard]] int timeoutFor(TimePoint next) const override { return posix::pollTimeout(next); }
};

}  // namespace

const KeeperClock& systemClock() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace qjbconv::engine

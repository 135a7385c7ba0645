#pragma once

#include <chrono>
#include <thread>

namespace qjbconv::testing {

// Looks at `condition` every `period` until it holds or `limit` has passed, and says
// whether it held. Tests wait for states through this, never for a time; limits are far
// above what a loaded machine needs, since only a failing test waits them out.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(180),
                std::chrono::milliseconds period = std::chrono::milliseconds(10)) {
  const auto giveUp = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(period);
  }
  return true;
}

}  // namespace qjbconv::testing

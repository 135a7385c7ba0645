#pragma once

// A stop that takes its time (as one removing a run's folders does) and tells when it has
// begun: for death tests of what a process may still do once a stop is under way.
#include <unistd.h>

namespace qjbconv::testing {

// Made by the test before the stop is set off; the stop writes a byte to its end [1].
inline int stopHasBegun[2];

inline void stopSlowly() noexcept {
  const char byte = 'x';
  (void)!::write(stopHasBegun[1], &byte, 1);
  // Not a wait for a state: the stop's own length, during which the process under test
  // must take no visible step.
  ::usleep(300'000);
}

}  // namespace qjbconv::testing

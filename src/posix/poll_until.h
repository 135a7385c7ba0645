#pragma once

#include <chrono>

namespace qjbconv::posix {

// The time from now until `deadline` as poll takes it: whole milliseconds rounded up, 0
// once the deadline has passed, -1 (no bound) for time_point::max().
[[nodiscard]] int pollTimeout(std::chrono::steady_clock::time_point deadline);

// Waits until `fd` is ready for `events`, or poll fails otherwise (the next call on `fd`
// then tells why); false once `deadline` has passed.
[[nodiscard]] bool awaitReady(int fd, short events, std::chrono::steady_clock::time_point deadline);

// Whether `fd` is ready for `events` now, without waiting.
[[nodiscard]] bool readyNow(int fd, short events);

}  // namespace qjbconv::posix

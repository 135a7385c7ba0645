#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qjbconv::engine {

// What one engine may spend on one job, from its start to its end.
struct EngineLimits {
  std::chrono::seconds time{300};
  std::uint64_t memoryMiB = 4096;
};

// From QJBCONV_TIMEOUT (whole seconds, default 300) and QJBCONV_MEMORY_LIMIT (MiB,
// default 4096, or half the machine's memory when that is less). A value that is not a
// positive whole number is ignored.
[[nodiscard]] EngineLimits limitsFromEnvironment();

// "time limit of 300 s reached", "memory limit of 4096 MiB reached".
[[nodiscard]] std::u16string timeLimitReached(const EngineLimits& limits);
[[nodiscard]] std::u16string memoryLimitReached(const EngineLimits& limits);

}  // namespace qjbconv::engine

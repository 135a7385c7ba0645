#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "base/failure.h"

namespace qjbconv::engine {

// What one engine may spend on one job, from its start to its end.
struct EngineLimits {
  std::chrono::seconds time{300};
  std::uint64_t memoryMiB = 4096;

  friend bool operator==(const EngineLimits&, const EngineLimits&) = default;
};

// The largest memory limit a setting may name, in MiB (1 TiB); larger means this.
inline constexpr std::uint64_t kLargestMemoryLimitMiB = 1u << 20;

// From QJBCONV_TIMEOUT (whole seconds, default 300, at most a day) and
// QJBCONV_MEMORY_LIMIT (MiB, default 4096, or half the machine's memory when that is less;
// at most kLargestMemoryLimitMiB). A value that is not a positive whole number is ignored.
[[nodiscard]] EngineLimits limitsFromEnvironment();

// "time limit of 300 s reached", "memory limit of 4096 MiB reached".
[[nodiscard]] std::u16string timeLimitReached(const EngineLimits& limits);
[[nodiscard]] std::u16string memoryLimitReached(const EngineLimits& limits);

// The failures (440) that report those ends, of their kinds, and an engine's end that no
// limit explains ("the engine ended unexpectedly").
[[nodiscard]] Failure timeLimitFailure(const EngineLimits& limits);
[[nodiscard]] Failure memoryLimitFailure(const EngineLimits& limits);
[[nodiscard]] Failure engineEndedFailure();
// An engine ended because it did not answer a step within `bound` ("the engine did not
// answer within 30 s"), of a kind of its own.
[[nodiscard]] Failure unansweredFailure(std::chrono::seconds bound);

}  // namespace qjbconv::engine

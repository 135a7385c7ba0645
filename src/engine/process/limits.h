#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/failure.h"
#include "posix/resource_limits.h"

namespace qjbconv::engine {

// What one engine may spend on one job, from its start to its end.
struct EngineLimits {
  std::chrono::seconds time{300};
  std::uint64_t memoryMiB = 4096;
  // The caller's own limits, which the engine inherits: an engine started under others may
  // fail where this run's would convert, or convert what this run's would refuse.
  posix::BindingLimits inherited{};

  friend bool operator==(const EngineLimits&, const EngineLimits&) = default;
};

// The largest memory limit a setting may name, in MiB (1 TiB); larger means this.
inline constexpr std::uint64_t kLargestMemoryLimitMiB = 1u << 20;

// From QJBCONV_TIMEOUT (whole seconds, default 300, at most a day) and
// QJBCONV_MEMORY_LIMIT (MiB, default 4096, or half the machine's memory when that is less;
// at most kLargestMemoryLimitMiB). A value that is not a positive whole number is ignored.
// With the resource limits this process holds.
[[nodiscard]] EngineLimits limitsFromEnvironment();

// "time limit of 300 s reached (QJBCONV_TIMEOUT)", "memory limit of 4096 MiB reached
// (QJBCONV_MEMORY_LIMIT)": each names the setting that moves it.
[[nodiscard]] std::u16string timeLimitReached(const EngineLimits& limits);
[[nodiscard]] std::u16string memoryLimitReached(const EngineLimits& limits);

// The least of the caller's limits an engine and the run that drives it need, measured on
// a one-page document (see docs/linux.md): below one of them an engine is not started.
inline constexpr std::uint64_t kDescriptorsAnEngineNeeds = 64;
inline constexpr std::uint64_t kAddressSpaceAnEngineNeedsMiB = 1024;
inline constexpr std::uint64_t kDataAnEngineNeedsMiB = 256;
inline constexpr std::uint64_t kProcessesAnEngineNeeds = 32;
// The failure (429, not started) that names the first of `inherited` below what an engine
// needs ("the caller's limit of 24 open files is below the 64 an engine needs"); nothing
// when every one suffices.
[[nodiscard]] std::optional<Failure> callersLimitBelowNeeds(const posix::BindingLimits& inherited);

// The failures (440) that report those ends, of their kinds, and an engine's end that no
// limit explains ("the engine ended unexpectedly").
[[nodiscard]] Failure timeLimitFailure(const EngineLimits& limits);
[[nodiscard]] Failure memoryLimitFailure(const EngineLimits& limits);
[[nodiscard]] Failure engineEndedFailure();
// The same for an engine that ended with `status` (its exit status, or 128 + the signal
// that ended it) after `processorTime` of its own: an end by a signal names the caller's
// limit it ran into (SIGXCPU, or its processor time used up, SIGXFSZ), or the one it ran
// under (the engine ends by its own abort when a write or an allocation fails).
[[nodiscard]] Failure engineEndedFailure(int status, std::chrono::milliseconds processorTime);
// What that names ("the engine was ended by the caller's processor-time limit of 2 s"),
// nothing when no limit of the caller's explains the end.
[[nodiscard]] std::optional<std::u16string> endByCallersLimit(
    int status, std::chrono::milliseconds processorTime);
// An engine ended because it did not answer a step within `bound` ("the engine did not
// answer within 30 s"), of a kind of its own.
[[nodiscard]] Failure unansweredFailure(std::chrono::seconds bound);

}  // namespace qjbconv::engine

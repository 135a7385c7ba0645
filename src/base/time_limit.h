#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qjbconv {

// A positive whole number from the environment variable `name`; nothing when it is unset,
// empty, zero or not such a number.
[[nodiscard]] std::optional<std::uint64_t> positiveWholeNumberFromEnvironment(const char* name);

// What a job's conversion may take from the word processor's start to its end:
// QJBCONV_TIMEOUT seconds, 300 when it gives no positive whole number.
[[nodiscard]] std::chrono::seconds conversionTimeLimit();

// "time limit of 300 s reached".
[[nodiscard]] std::u16string timeLimitReached(std::chrono::seconds limit);

}  // namespace qjbconv

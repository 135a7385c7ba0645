#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qjbconv {

// A positive whole number from the environment variable `name`, at most `most` (a larger
// one, however many digits it has, means `most`, so that no arithmetic on it overflows);
// nothing when it is unset, empty, zero or not such a number.
[[nodiscard]] std::optional<std::uint64_t> positiveWholeNumberFromEnvironment(const char* name,
                                                                              std::uint64_t most);

// The longest time a setting in seconds may name: a day. Longer means a day.
inline constexpr std::uint64_t kLongestSettingSeconds = 24 * 60 * 60;

// What a job's conversion may take from the word processor's start to its end:
// QJBCONV_TIMEOUT seconds (at most a day), 300 when it gives no positive whole number.
[[nodiscard]] std::chrono::seconds conversionTimeLimit();

// "time limit of 300 s reached (QJBCONV_TIMEOUT)".
[[nodiscard]] std::u16string timeLimitReached(std::chrono::seconds limit);

}  // namespace qjbconv

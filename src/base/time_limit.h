#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qjbconv {

// How a whole-number setting is spoken of in its warning: what it counts ("seconds"), and
// what the run does when it gives no number ("300 is used").
struct SettingWords {
  const char* unit;
  std::string otherwise;
};

// A positive whole number from the environment variable `name`, at most `most` (a larger
// one, however many digits it has, means `most`, so that no arithmetic on it overflows);
// nothing when it is unset, empty, zero or not such a number. A value that is set but not
// such a number, and one past `most`, are warned about once (warnOnce), in `words`: the
// run goes on with what the warning says is used.
[[nodiscard]] std::optional<std::uint64_t> positiveWholeNumberFromEnvironment(
    const char* name, std::uint64_t most, const SettingWords& words);

// The warning for a setting `name` whose value is `value`: empty when the value is unset,
// empty or a positive whole number up to `most`.
[[nodiscard]] std::string settingWarning(const char* name, const char* value, std::uint64_t most,
                                         const SettingWords& words);

// The longest time a setting in seconds may name: a day. Longer means a day.
inline constexpr std::uint64_t kLongestSettingSeconds = 24 * 60 * 60;

// What a job's conversion may take from the word processor's start to its end:
// QJBCONV_TIMEOUT seconds (at most a day), 300 when it gives no positive whole number.
[[nodiscard]] std::chrono::seconds conversionTimeLimit();

// "time limit of 300 s reached (QJBCONV_TIMEOUT)".
[[nodiscard]] std::u16string timeLimitReached(std::chrono::seconds limit);

}  // namespace qjbconv

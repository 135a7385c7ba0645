#include "base/time_limit.h"

#include <algorithm>
#include <cstdlib>

#include "base/number_text.h"

namespace qjbconv {

std::optional<std::uint64_t> positiveWholeNumberFromEnvironment(const char* name,
                                                                std::uint64_t most) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  std::uint64_t value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    // Once past `most` it stays there: the rest is only checked to be digits.
    if (value <= most) value = value * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  if (value == 0) return std::nullopt;
  return std::min(value, most);
}

std::chrono::seconds conversionTimeLimit() {
  const auto seconds =
      positiveWholeNumberFromEnvironment("QJBCONV_TIMEOUT", kLongestSettingSeconds);
  return std::chrono::seconds(seconds ? static_cast<std::int64_t>(*seconds) : 300);
}

std::u16string timeLimitReached(std::chrono::seconds limit) {
  // The setting is named: a caller who did not set it learns what to set.
  return u"time limit of " + numberText(static_cast<std::int64_t>(limit.count())) +
         u" s reached (QJBCONV_TIMEOUT)";
}

}  // namespace qjbconv

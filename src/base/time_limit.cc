#include "base/time_limit.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "base/line_text.h"
#include "base/number_text.h"
#include "base/utf8.h"
#include "base/warning.h"

namespace qjbconv {
namespace {

constexpr std::uint64_t kDefaultTimeLimitSeconds = 300;

// The longest part of a setting's value that a warning repeats: the environment is the
// caller's, and a value of a megabyte would not make a line.
constexpr std::size_t kShownValueBytes = 64;

// The value as it may stand in a line: cut, and escaped where it holds what a line cannot
// show; bytes that are not UTF-8 are shown one character each.
std::string shownValue(std::string_view value) {
  const bool cut = value.size() > kShownValueBytes;
  value = value.substr(0, kShownValueBytes);
  std::u16string text;
  if (auto utf8 = fromUtf8(value)) {
    text = *std::move(utf8);
  } else {
    for (const char byte : value) text.push_back(static_cast<unsigned char>(byte));
  }
  return toUtf8(escapedForALine(text)) + (cut ? "\u2026" : "");
}

// The value read; `most` + 1 for one past `most`; 0 for what is not a whole number.
std::uint64_t wholeNumber(std::string_view text, std::uint64_t most) {
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    // Once past `most` it stays there: the rest is only checked to be digits.
    if (value <= most) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return std::min(value, most + 1);
}

}  // namespace

std::string settingWarning(const char* name, const char* value, std::uint64_t most,
                           const SettingWords& words) {
  if (!value || !*value) return {};
  const std::uint64_t number = wholeNumber(value, most);
  if (number >= 1 && number <= most) return {};
  const std::string setting = std::string(name) + "=" + shownValue(value);
  if (number > most) {
    return setting + " is more than " + std::to_string(most) + " " + words.unit + "; " +
           std::to_string(most) + " is used";
  }
  return setting + " is not a positive whole number of " + words.unit + "; " + words.otherwise;
}

std::optional<std::uint64_t> positiveWholeNumberFromEnvironment(const char* name,
                                                                std::uint64_t most,
                                                                const SettingWords& words) {
  const char* text = std::getenv(name);
  if (const std::string warning = settingWarning(name, text, most, words); !warning.empty())
    warnOnce(warning);
  if (!text || !*text) return std::nullopt;
  const std::uint64_t number = wholeNumber(text, most);
  if (number == 0) return std::nullopt;
  return std::min(number, most);
}

std::chrono::seconds conversionTimeLimit() {
  const auto seconds = positiveWholeNumberFromEnvironment(
      "QJBCONV_TIMEOUT", kLongestSettingSeconds,
      {"seconds", std::to_string(kDefaultTimeLimitSeconds) + " is used"});
  return std::chrono::seconds(
      static_cast<std::int64_t>(seconds.value_or(kDefaultTimeLimitSeconds)));
}

std::u16string timeLimitReached(std::chrono::seconds limit) {
  // The setting is named: a caller who did not set it learns what to set.
  return u"time limit of " + numberText(static_cast<std::int64_t>(limit.count())) +
         u" s reached (QJBCONV_TIMEOUT)";
}

}  // namespace qjbconv

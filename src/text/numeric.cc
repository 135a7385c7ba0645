#include "text/numeric.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "base/failure.h"

namespace qjbconv::text {
namespace {

bool isDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

int digitValue(char16_t c) {
  if (isDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return 99;
}

std::u16string withoutBlanks(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c != u' ' && c != u'\t' && c != u'\n') out.push_back(c);
  }
  return out;
}

double radixValue(std::u16string_view digits, int radix) {
  double value = 0;
  for (char16_t c : digits) {
    const int d = digitValue(c);
    if (d >= radix) break;
    value = value * radix + d;
  }
  return value;
}

// The longest prefix of `s` that reads as a decimal number, in ASCII, sign excluded.
std::string decimalPrefix(std::u16string_view s) {
  std::string out;
  std::size_t i = 0;
  bool point = false, digits = false;
  for (; i < s.size(); ++i) {
    if (isDigit(s[i])) {
      digits = true;
    } else if (s[i] == u'.' && !point) {
      point = true;
    } else {
      break;
    }
    out.push_back(static_cast<char>(s[i]));
  }
  if (!digits) return {};
  if (i < s.size() && (s[i] == u'E' || s[i] == u'e')) {
    std::string exponent = "e";
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
      exponent.push_back(static_cast<char>(s[j++]));
    const std::size_t firstDigit = j;
    while (j < s.size() && isDigit(s[j])) exponent.push_back(static_cast<char>(s[j++]));
    if (j > firstDigit) out += exponent;
  }
  return out;
}

// For a decimal number out of a double's range: whether it is too large (rather than too
// small). The position of its first significant digit and its exponent decide, not the
// exponent's sign alone: 1 followed by 400 zeros is huge even with "e-10".
bool tooLarge(const std::string& number) {
  const auto e = number.find('e');
  const std::string_view mantissa = std::string_view(number).substr(0, e);
  std::int64_t exponent = 0;
  if (e != std::string::npos) {
    const bool negative = number[e + 1] == '-';
    for (std::size_t i = e + 1; i < number.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(number[i]))) continue;
      exponent = std::min<std::int64_t>(exponent * 10 + (number[i] - '0'), 1'000'000'000);
    }
    if (negative) exponent = -exponent;
  }
  // The decimal exponent of the first non-zero digit of the mantissa.
  const auto point = std::min(mantissa.find('.'), mantissa.size());
  const auto first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) return false;  // zero, however written
  const auto leading = first < point ? static_cast<std::int64_t>(point - first) - 1
                                     : -static_cast<std::int64_t>(first - point);
  return leading + exponent > 0;
}

template <typename Int>
Int roundTo(double value) {
  double whole = std::floor(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) whole += 1;
  if (!(whole >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        whole <= static_cast<double>(std::numeric_limits<Int>::max()))) {
    throw Failure(failures::kOverflow);
  }
  return static_cast<Int>(whole);
}

}  // namespace

double numericValue(std::u16string_view text) {
  const std::u16string s = withoutBlanks(text);
  if (s.size() >= 2 && s[0] == u'&') {
    if (s[1] == u'H' || s[1] == u'h') return radixValue(std::u16string_view(s).substr(2), 16);
    if (s[1] == u'O' || s[1] == u'o') return radixValue(std::u16string_view(s).substr(2), 8);
    return 0;
  }
  std::size_t start = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == u'+' || s[0] == u'-')) {
    negative = s[0] == u'-';
    start = 1;
  }
  const std::string number = decimalPrefix(std::u16string_view(s).substr(start));
  if (number.empty()) return 0;
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on range errors.
    value = tooLarge(number) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

std::int32_t roundToInt32(double value) {
  return roundTo<std::int32_t>(value);
}

std::int16_t roundToInt16(double value) {
  return roundTo<std::int16_t>(value);
}

}  // namespace qjbconv::text

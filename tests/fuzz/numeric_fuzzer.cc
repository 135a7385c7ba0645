// The numeric reading of a field and its rounding to whole numbers, against a plain
// reading of the rule: blanks, tabs and line feeds skipped anywhere; the longest prefix
// of sign, digits with at most one ".", and an exponent ("E", sign, digits) read as the
// C library reads it in the "C" locale; "&H" and "&O" read in base 16 and 8; 0 when
// nothing reads. Rounding goes half to even and fails with 6 exactly when the result
// does not fit.
#include <locale.h>

#include <cfenv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/failure.h"
#include "fuzz_check.h"
#include "text/numeric.h"

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Text over characters that matter to the reading, with any 16-bit unit possible.
std::u16string textFrom(const std::uint8_t* data, std::size_t size) {
  static const char kNear[] = " \t\n+-.eE&HhOo0123456789aAfFgx,";
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 2 < size) {
      text += static_cast<char16_t>(data[i + 1] << 8 | data[i + 2]);
      i += 2;
    } else {
      text += static_cast<char16_t>(kNear[data[i] % (sizeof kNear - 1)]);
    }
  }
  return text;
}

double referenceValue(const std::u16string& text) {
  std::string s;  // blanks out; anything outside ASCII stops every reading anyway
  for (char16_t c : text) {
    if (c == u' ' || c == u'\t' || c == u'\n') continue;
    s += c < 0x80 ? static_cast<char>(c) : '\x7F';
  }
  if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
    const int radix = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
    std::size_t end = 2;
    while (end < s.size()) {
      const char c = s[end];
      const int d = isDigit(c)               ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : 99;
      if (d >= radix) break;
      ++end;
    }
    return static_cast<double>(std::strtoull(s.substr(2, end - 2).c_str(), nullptr, radix));
  }
  if (s.size() >= 1 && s[0] == '&') return 0;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool point = false, digits = false;
  for (; i < s.size(); ++i) {
    if (isDigit(s[i])) {
      digits = true;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && isDigit(s[j])) {
      while (j < s.size() && isDigit(s[j])) ++j;
      i = j;
    }
  }
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(s.substr(0, i).c_str(), nullptr, c);
}

template <typename Int>
void checkRounding(double value, Int (*round)(double)) {
  const double whole = std::nearbyint(value);  // the default mode: half to even
  const bool fits = whole >= static_cast<double>(std::numeric_limits<Int>::min()) &&
                    whole <= static_cast<double>(std::numeric_limits<Int>::max());
  try {
    const Int got = round(value);
    FUZZ_CHECK(fits && static_cast<double>(got) == whole);
  } catch (const qjbconv::Failure& failure) {
    FUZZ_CHECK(!fits && failure.number() == qjbconv::failures::kOverflow);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = textFrom(data, size);
  const double value = qjbconv::text::numericValue(text);
  const double expected = referenceValue(text);
  // Base 16 and 8 are exact up to 2^53; beyond it the two may round differently.
  if (!(std::fabs(expected) > 9007199254740992.0 && text.find(u'&') != std::u16string::npos)) {
    FUZZ_CHECK(value == expected || (std::isnan(value) && std::isnan(expected)));
  }
  checkRounding<std::int32_t>(value, qjbconv::text::roundToInt32);
  checkRounding<std::int16_t>(value, qjbconv::text::roundToInt16);
  return 0;
}

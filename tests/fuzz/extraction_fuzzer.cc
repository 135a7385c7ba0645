// The extraction routines and ContaStringa against plain step-by-step scans written
// from their rules, on short texts over a small alphabet (with letters in both cases,
// so the case-blind searches matter). Any difference is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/failure.h"
#include "fuzz_check.h"
#include "records/record_codec.h"
#include "text/extract.h"
#include "text/search.h"

namespace {

using qjbconv::text::upperCase;
using std::u16string;

// 1-based search from `from`; 0 when not found or `from` lies beyond the end.
long find(const u16string& text, const u16string& what, long from) {
  if (from < 1) from = 1;
  for (long p = from; p + static_cast<long>(what.size()) - 1 <= static_cast<long>(text.size());
       ++p) {
    if (text.compare(static_cast<std::size_t>(p - 1), what.size(), what) == 0) return p;
  }
  return 0;
}

u16string left(const u16string& text, long n) {
  return n <= 0 ? u16string() : text.substr(0, static_cast<std::size_t>(n));
}

u16string from(const u16string& text, long k) {
  return k > static_cast<long>(text.size()) ? u16string()
                                            : text.substr(static_cast<std::size_t>(k - 1));
}

u16string between(const u16string& stringa, const u16string& leftStr, const u16string& rightStr,
                  bool includi) {
  u16string middle;
  if (!stringa.empty()) {
    u16string rest = stringa;
    if (!leftStr.empty()) {
      const long p = find(upperCase(stringa), upperCase(leftStr), 1);
      if (p > 0) rest = from(stringa, p + static_cast<long>(leftStr.size()));
    }
    middle = rest;
    if (!rightStr.empty()) {
      const long q = find(upperCase(rest), upperCase(rightStr), 1);
      if (q > 0) middle = left(rest, q - 1);
    }
  }
  return includi ? leftStr + middle + rightStr : middle;
}

u16string rightOfLast(const u16string& stringa, const u16string& cerca, const u16string& inizio,
                      bool tutto) {
  if (cerca.empty()) return {};
  u16string text = stringa;
  if (!inizio.empty()) {
    const long k = find(upperCase(stringa), upperCase(inizio), 1);
    text = k >= 2 ? left(stringa, k - 1) : u16string();
  }
  const long n = static_cast<long>(text.size()), length = static_cast<long>(cerca.size());
  const u16string upperText = upperCase(text), upperCerca = upperCase(cerca);
  for (long t = n; t >= length; t -= length) {
    if (const long p = find(upperText, upperCerca, t); p > 0) return from(text, p + length);
  }
  if (const long p = find(upperText, upperCerca, 1); p > 0) return from(text, p);
  return tutto ? text : u16string();
}

u16string leftOfLast(const u16string& stringa, const u16string& cerca, std::int32_t inizio,
                     bool escludi) {
  if (stringa.empty() || cerca.empty()) return {};
  if (find(stringa, cerca, 1) == 0) return {};
  u16string text = stringa;
  if (inizio > 0) {
    if (inizio > static_cast<long>(stringa.size())) return {};
    text = left(stringa, static_cast<long>(stringa.size()) - inizio + 1);
  }
  long last = 0;
  for (long at = 1;;) {
    const long d = find(text, cerca, at);
    if (d == 0) break;
    last = d;
    at = d + static_cast<long>(cerca.size());
  }
  if (last == 0) return {};
  return left(text, escludi ? last - 1 : last);
}

std::int32_t count(const u16string& source, const u16string& search) {
  if (source.empty() || search.empty()) return 0;
  std::int32_t n = 0;
  for (long at = find(source, search, 1); at > 0;
       at = find(source, search, at + static_cast<long>(search.size()))) {
    ++n;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const char16_t kAlphabet[] = {u'a', u'A', u'b', u'B', u'-', u'\\', u'\xE9', u'\xC9'};
  const std::uint8_t op = data[0];
  const auto inizioCount = static_cast<std::int32_t>(static_cast<std::int8_t>(data[1]));
  std::vector<u16string> texts(3);
  std::size_t which = 0;
  for (std::size_t i = 2; i < size; ++i) {
    if (data[i] == 0xFF) {
      if (++which == texts.size()) break;
      continue;
    }
    texts[which] += kAlphabet[data[i] % std::size(kAlphabet)];
  }
  const bool flag = op & 0x10;
  switch (op % 4) {
    case 0:
      FUZZ_CHECK(qjbconv::text::extractBetween(texts[0], texts[1], texts[2], flag) ==
                 between(texts[0], texts[1], texts[2], flag));
      break;
    case 1:
      FUZZ_CHECK(qjbconv::text::extractRightOfLast(texts[0], texts[1], texts[2], flag) ==
                 rightOfLast(texts[0], texts[1], texts[2], flag));
      break;
    case 2:
      FUZZ_CHECK(qjbconv::text::extractLeftOfLast(texts[0], texts[1], inizioCount, flag) ==
                 leftOfLast(texts[0], texts[1], inizioCount, flag));
      break;
    default:
      FUZZ_CHECK(qjbconv::records::countOccurrences(texts[0], texts[1]) ==
                 count(texts[0], texts[1]));
  }
  return 0;
}

#include "base/wildcard.h"

namespace qjbconv {

// Greedy matching with one backtrack point at the last "*": O(text x pattern) at worst,
// and no recursion however many stars the pattern holds.
bool matchesWildcards(std::u16string_view text, std::u16string_view pattern, bool hashIsDigit) {
  auto matchesOne = [hashIsDigit](char16_t c, char16_t p) {
    if (p == u'?') return true;
    if (p == u'#' && hashIsDigit) return c >= u'0' && c <= u'9';
    return c == p;
  };
  std::size_t t = 0, p = 0;
  std::size_t starPattern = std::u16string_view::npos, starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      starPattern = p++;
      starText = t;
    } else if (p < pattern.size() && matchesOne(text[t], pattern[p])) {
      ++t;
      ++p;
    } else if (starPattern != std::u16string_view::npos) {
      p = starPattern + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace qjbconv

// The wildcard rule against a plain recursive matcher: "*" any run, "?" one character,
// "#" one digit where it counts, everything else itself, letter case included.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/wildcard.h"
#include "fuzz_check.h"

namespace {

class Reference {
 public:
  Reference(std::u16string_view text, std::u16string_view pattern, bool hashIsDigit)
      : text_(text),
        pattern_(pattern),
        hash_(hashIsDigit),
        seen_((text.size() + 1) * (pattern.size() + 1), -1) {}

  bool matches(std::size_t t = 0, std::size_t p = 0) {
    auto& memo = seen_[t * (pattern_.size() + 1) + p];  // plain recursion, remembered
    if (memo < 0) memo = compute(t, p) ? 1 : 0;
    return memo == 1;
  }

 private:
  bool compute(std::size_t t, std::size_t p) {
    if (p == pattern_.size()) return t == text_.size();
    const char16_t want = pattern_[p];
    if (want == u'*') return matches(t, p + 1) || (t < text_.size() && matches(t + 1, p));
    if (t == text_.size()) return false;
    const char16_t got = text_[t];
    bool one;
    if (want == u'?') {
      one = true;
    } else if (want == u'#' && hash_) {
      one = got >= u'0' && got <= u'9';
    } else {
      one = got == want;
    }
    return one && matches(t + 1, p + 1);
  }

  std::u16string_view text_, pattern_;
  bool hash_;
  std::vector<signed char> seen_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char16_t kAlphabet[] = {u'a', u'A', u'b', u'1', u'*', u'?', u'#', u'[', u'\x263A'};
  const bool hashIsDigit = data[0] & 1;
  std::u16string text, pattern;
  std::u16string* into = &pattern;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF) {
      into = &text;
      continue;
    }
    *into += kAlphabet[data[i] % std::size(kAlphabet)];
  }
  FUZZ_CHECK(qjbconv::matchesWildcards(text, pattern, hashIsDigit) ==
             Reference(text, pattern, hashIsDigit).matches());
  return 0;
}

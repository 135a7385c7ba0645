#pragma once

#include <string_view>

namespace qjbconv {

// True when the whole `text` matches the whole `pattern`, where "*" is any run of
// characters (possibly empty) and "?" exactly one character. With `hashIsDigit`, "#" is
// exactly one digit 0-9; otherwise, and for every other character, the pattern
// character stands for itself, letter case included.
[[nodiscard]] bool matchesWildcards(std::u16string_view text, std::u16string_view pattern,
                                    bool hashIsDigit = false);

[[nodiscard]] inline bool hasWildcards(std::u16string_view name) {
  return name.find_first_of(u"*?") != std::u16string_view::npos;
}

}  // namespace qjbconv

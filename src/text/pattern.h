#pragma once

#include <string_view>

namespace qjbconv::text {

// True when the whole `text` matches the whole `pattern`: "#" is one digit 0-9, "?" one
// character of any kind, "*" any run of characters (possibly empty); every other
// character, "[" "_" "." "\" included, stands for itself, letter case included.
[[nodiscard]] bool matchesPattern(std::u16string_view text, std::u16string_view pattern);

}  // namespace qjbconv::text

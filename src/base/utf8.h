#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qjbconv {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
[[nodiscard]] std::string toUtf8(std::u16string_view text);

// UTF-8 to UTF-16; nothing when `bytes` is not well-formed UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF included).
[[nodiscard]] std::optional<std::u16string> fromUtf8(std::string_view bytes);

}  // namespace qjbconv

#pragma once

#include <string>
#include <string_view>

namespace qjbconv::posix {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
[[nodiscard]] std::string toUtf8(std::u16string_view text);

// Bytes in this host's "ANSI code page": UTF-8 when they are valid UTF-8, otherwise
// Windows-1252 (the code page such files come from on Windows).
[[nodiscard]] std::u16string fromAnsi(std::string_view bytes);

}  // namespace qjbconv::posix

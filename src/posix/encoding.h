#pragma once

#include <string>
#include <string_view>

namespace qjbconv::posix {

// Bytes in this host's "ANSI code page": UTF-8 when they are valid UTF-8, otherwise
// Windows-1252 (the code page such files come from on Windows).
[[nodiscard]] std::u16string fromAnsi(std::string_view bytes);

// One line of a text file as bytes, to text: a leading UTF-8 byte-order mark (how
// editors label a UTF-8 file) is dropped, the rest read as `fromAnsi` reads it.
[[nodiscard]] std::u16string decodeLine(std::string_view bytes);

}  // namespace qjbconv::posix

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qjbconv {

// A password is short: a first line longer than this is not one.
inline constexpr std::size_t kLongestSecret = 4096;

// Whether what has been read of a secret file holds its first line's end (a CR or a LF),
// so that no more need be read.
[[nodiscard]] bool holdsALineEnd(std::string_view read);

// The first line of what was read of a secret file (at most kLongestSecret + 1 bytes), a
// view into `read`: failure 14 when no end came within kLongestSecret bytes, 62 when the
// line is empty, each naming `file`.
[[nodiscard]] std::string_view secretFirstLine(std::string_view read, const std::u16string& file);

}  // namespace qjbconv

#pragma once

#include <string>
#include <string_view>

namespace qjbconv {

// Text as it may stand in a line for a caller: a character that would end the line, move
// its cursor or not show at all (C0 controls, DEL, the line and paragraph separators) is
// written as an escape, "\t", "\n", "\r", "\x01", "\u2028"; everything else, the
// backslash of a Windows name included, stays as it is.
[[nodiscard]] std::u16string escapedForALine(std::u16string_view text);

}  // namespace qjbconv

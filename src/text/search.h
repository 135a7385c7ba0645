#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qjbconv::text {

// Positions are 1-based; 0 means "not found".
using Position = std::int64_t;

// The position of the first occurrence of `what` in `text` that starts at or after
// `from`. 0 when there is none, when `from` lies beyond the end, and when `text` is
// empty. An empty `what` is found at `from` itself when `from` lies within the text.
[[nodiscard]] Position findFrom(std::u16string_view text, std::u16string_view what,
                                Position from = 1);

// The same search on upper-cased copies of both texts.
[[nodiscard]] Position findFromNoCase(std::u16string_view text, std::u16string_view what,
                                      Position from = 1);

// Each unit upper-cased on its own, so lengths and positions stay the same.
[[nodiscard]] std::u16string upperCase(std::u16string_view text);

[[nodiscard]] bool equalsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace qjbconv::text

#pragma once

#include <string>
#include <string_view>

#include "text/search.h"

namespace qjbconv::text {

// The first `n` characters: the whole text when n reaches its length, empty for n <= 0.
[[nodiscard]] std::u16string left(std::u16string_view text, Position n);

// The last `n` characters: the whole text when n reaches its length, empty for n <= 0.
[[nodiscard]] std::u16string right(std::u16string_view text, Position n);

// The characters from position `k` (1-based) to the end; empty when k lies beyond the end.
[[nodiscard]] std::u16string mid(std::u16string_view text, Position k);

// At most `n` characters from position `k`.
[[nodiscard]] std::u16string mid(std::u16string_view text, Position k, Position n);

}  // namespace qjbconv::text

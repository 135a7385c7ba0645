#pragma once

#include <string>
#include <string_view>

#include "text/search.h"

namespace qjbconv::text {

// Removes leading and trailing spaces (code 32) only; tabs and line feeds stay.
[[nodiscard]] std::u16string trimSpaces(std::u16string_view text);

// Replaces every occurrence of `what`, scanning from the left and resuming behind each
// replaced occurrence, so occurrences never overlap. An empty `what` changes nothing.
[[nodiscard]] std::u16string replaceAll(std::u16string_view text, std::u16string_view what,
                                        std::u16string_view with);

// `n` copies of `unit`; empty for n <= 0.
[[nodiscard]] std::u16string repeat(Position n, char16_t unit);

}  // namespace qjbconv::text

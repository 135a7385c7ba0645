#pragma once

#include <cstdint>
#include <string_view>

namespace qjbconv::text {

// The numeric value of a text. Blanks, tabs and line feeds are skipped wherever they
// stand. The value is that of the longest prefix that reads as a number: an optional
// sign, decimal digits with at most one "." (whatever the locale), an optional exponent
// ("E" or "e", a sign, digits). "&H" and "&O" read a hexadecimal and an octal whole
// number. A text without such a prefix gives 0; a value too large for a double gives an
// infinity of the right sign.
[[nodiscard]] double numericValue(std::u16string_view text);

// The nearest whole number, a value exactly halfway going to the even one.
// Failure 6 when the result does not fit the target width (NaN never fits).
[[nodiscard]] std::int32_t roundToInt32(double value);
[[nodiscard]] std::int16_t roundToInt16(double value);

}  // namespace qjbconv::text

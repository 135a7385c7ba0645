#pragma once

#include <cstdint>
#include <string>

namespace qjbconv {

// A whole number in decimal digits, as 16-bit text ("-12").
[[nodiscard]] inline std::u16string numberText(std::int64_t number) {
  const std::string digits = std::to_string(number);
  return {digits.begin(), digits.end()};
}

}  // namespace qjbconv

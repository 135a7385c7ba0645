#pragma once

#include <span>
#include <string>

namespace qjbconv {

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// Two lower-case hex digits per byte.
[[nodiscard]] inline std::string lowerHex(std::span<const unsigned char> bytes) {
  std::string text;
  for (unsigned char b : bytes) text += {kLowerHexDigits[b >> 4], kLowerHexDigits[b & 15]};
  return text;
}

// Lower-case hex with each byte's leading zero dropped, as the engine spells digests in
// the names of its pipes.
[[nodiscard]] inline std::string lowerHexWithoutLeadingZeros(std::span<const unsigned char> bytes) {
  std::string text;
  for (unsigned char b : bytes) {
    if (b >> 4) text += kLowerHexDigits[b >> 4];
    text += kLowerHexDigits[b & 15];
  }
  return text;
}

}  // namespace qjbconv

#pragma once

#include <string>
#include <string_view>

namespace qjbconv {

// A-Z to a-z and nothing else, whatever the process's locale: for names, extensions and
// keywords that formats define in ASCII.
[[nodiscard]] constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

}  // namespace qjbconv

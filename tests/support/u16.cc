#include "support/u16.h"

#include <stdexcept>

#include "base/utf8.h"

namespace qjbconv::testing {

std::u16string u16(const std::string& utf8) {
  auto text = fromUtf8(utf8);
  if (!text) throw std::invalid_argument("not UTF-8: " + utf8);
  return *std::move(text);
}

std::string printable(const std::u16string& text) {
  std::string out;
  std::size_t plainFrom = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] >= 0x20) continue;
    out += toUtf8(std::u16string_view(text).substr(plainFrom, i - plainFrom));
    if (i < text.size()) out += "{" + std::to_string(static_cast<int>(text[i])) + "}";
    plainFrom = i + 1;
  }
  return out;
}

}  // namespace qjbconv::testing

#include "text/slice.h"

#include <algorithm>

namespace qjbconv::text {
namespace {

std::u16string_view clampedView(std::u16string_view text, Position k, Position n) {
  const auto size = static_cast<Position>(text.size());
  if (k < 1) k = 1;
  if (k > size || n <= 0) return {};
  n = std::min(n, size - k + 1);
  return text.substr(static_cast<std::size_t>(k - 1), static_cast<std::size_t>(n));
}

}  // namespace

std::u16string left(std::u16string_view text, Position n) {
  return std::u16string(clampedView(text, 1, n));
}

std::u16string right(std::u16string_view text, Position n) {
  const auto size = static_cast<Position>(text.size());
  if (n <= 0) return {};
  if (n >= size) return std::u16string(text);
  return std::u16string(text.substr(static_cast<std::size_t>(size - n)));
}

std::u16string mid(std::u16string_view text, Position k) {
  return std::u16string(clampedView(text, k, static_cast<Position>(text.size())));
}

std::u16string mid(std::u16string_view text, Position k, Position n) {
  return std::u16string(clampedView(text, k, n));
}

}  // namespace qjbconv::text

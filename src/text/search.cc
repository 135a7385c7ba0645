#include "text/search.h"

#include <algorithm>

#include "platform/upper_case.h"

namespace qjbconv::text {

Position findFrom(std::u16string_view text, std::u16string_view what, Position from) {
  if (text.empty() || from < 1 || from > static_cast<Position>(text.size())) return 0;
  auto found = text.find(what, static_cast<std::size_t>(from - 1));
  return found == std::u16string_view::npos ? 0 : static_cast<Position>(found) + 1;
}

Position findFromNoCase(std::u16string_view text, std::u16string_view what, Position from) {
  return findFrom(upperCase(text), upperCase(what), from);
}

std::u16string upperCase(std::u16string_view text) {
  std::u16string out(text);
  std::transform(out.begin(), out.end(), out.begin(), upperCaseUnit);
  return out;
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && upperCase(a) == upperCase(b);
}

}  // namespace qjbconv::text

#include "base/line_text.h"

namespace qjbconv {
namespace {

constexpr char16_t kHexDigits[] = u"0123456789abcdef";

bool isShownAsAnEscape(char16_t c) {
  return c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029;
}

void appendEscape(std::u16string& out, char16_t c) {
  out.push_back(u'\\');
  switch (c) {
    case u'\t':
      out.push_back(u't');
      return;
    case u'\n':
      out.push_back(u'n');
      return;
    case u'\r':
      out.push_back(u'r');
      return;
    default:
      break;
  }
  const int digits = c > 0xFF ? 4 : 2;
  out.push_back(digits == 4 ? u'u' : u'x');
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHexDigits[(c >> shift) & 0xF]);
}

}  // namespace

std::u16string escapedForALine(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    if (isShownAsAnEscape(c)) {
      appendEscape(out, c);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace qjbconv

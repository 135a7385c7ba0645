#include <locale.h>
#include <clocale>
#include <cwctype>

#include "platform/upper_case.h"

namespace qjbconv {
namespace {

// A locale object of our own, so that the process's global locale never changes the
// answer; C.UTF-8 carries the C library's full Unicode case tables.
locale_t unicodeLocale() {
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return made ? made : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return locale;
}

}  // namespace

char16_t upperCaseUnit(char16_t unit) {
  if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 32) : unit;
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  const wint_t upper = towupper_l(static_cast<wint_t>(unit), unicodeLocale());
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

}  // namespace qjbconv

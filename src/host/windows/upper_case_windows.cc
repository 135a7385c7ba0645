#include <windows.h>

#include "platform/upper_case.h"

namespace qjbconv {

char16_t upperCaseUnit(char16_t unit) {
  if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
  WCHAR buffer[1] = {static_cast<WCHAR>(unit)};
  ::CharUpperBuffW(buffer, 1);
  return static_cast<char16_t>(buffer[0]);
}

}  // namespace qjbconv

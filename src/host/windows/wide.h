#pragma once

#include <string>

namespace qjbconv::windows {

// wchar_t is a 16-bit unit on Windows, so text passes through unchanged.
inline std::wstring wide(const std::u16string& text) {
  return std::wstring(text.begin(), text.end());
}
inline std::u16string narrow16(const std::wstring& text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace qjbconv::windows

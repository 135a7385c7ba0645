#pragma once

#include <windows.h>

#include <string>

namespace qjbconv::windows {

// The failure number for a Win32 error code; `creating` maps a missing entry to 76 (its
// folder is missing) instead of 53.
[[nodiscard]] int failureForWin32Error(DWORD error, bool creating = false);

// The system's own text for a Win32 error code, without its line end.
[[nodiscard]] std::u16string win32ErrorText(DWORD error);

// Throws the failure for GetLastError(), naming `name` (when given) and the system's text.
[[noreturn]] void failWithLastError(bool creating = false, const std::u16string& name = {});

}  // namespace qjbconv::windows

#pragma once

#include <windows.h>

namespace qjbconv::windows {

// The failure number for a Win32 error code; `creating` maps a missing entry to 76 (its
// folder is missing) instead of 53.
[[nodiscard]] int failureForWin32Error(DWORD error, bool creating = false);

// Throws the failure for GetLastError().
[[noreturn]] void failWithLastError(bool creating = false);

}  // namespace qjbconv::windows

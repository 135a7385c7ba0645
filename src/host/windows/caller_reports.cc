#include "host/windows/caller_reports.h"

#include <windows.h>

#include <string>

namespace qjbconv::windows {
namespace {

// The standard error handle, when the caller gave one: a program of the GUI subsystem has
// none unless its caller passed or redirected one.
HANDLE callersStandardError() {
  const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  ::SetLastError(NO_ERROR);
  if (::GetFileType(handle) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return nullptr;
  return handle;
}

}  // namespace

bool writeToCallersStandardError(const std::u16string& text) {
  const HANDLE handle = callersStandardError();
  if (!handle) return false;
  std::u16string line = u"qjbconv: " + text;
  for (char16_t& c : line) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  line += u"\r\n";
  const std::wstring wideLine(line.begin(), line.end());
  DWORD mode = 0;
  DWORD written = 0;
  if (::GetConsoleMode(handle, &mode)) {
    return ::WriteConsoleW(handle, wideLine.data(), static_cast<DWORD>(wideLine.size()), &written,
                           nullptr) != 0;
  }
  // A pipe or a file gets UTF-8, as the Linux program writes.
  const int size = ::WideCharToMultiByte(
      CP_UTF8, 0, wideLine.data(), static_cast<int>(wideLine.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, wideLine.data(), static_cast<int>(wideLine.size()),
                          bytes.data(), size, nullptr, nullptr);
  return ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) !=
         0;
}

bool windowsCanBeSeen() {
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  const HWINSTA station = ::GetProcessWindowStation();
  // Where it cannot be told, the box is shown, as it always was.
  if (!station || !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
    return true;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace qjbconv::windows

#include "host/windows/win32_failure.h"

#include "base/failure.h"
#include "base/number_text.h"

namespace qjbconv::windows {

int failureForWin32Error(DWORD error, bool creating) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return creating ? failures::kPathNotFound : failures::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return failures::kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CANNOT_MAKE:
      return failures::kPathFileAccess;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return failures::kPermissionDenied;
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_HOST_UNREACHABLE:
    case ERROR_BAD_NET_RESP:
    case ERROR_REM_NOT_LIST:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_HANDLE:
      return failures::kBadFileName;
    case ERROR_TOO_MANY_OPEN_FILES:
      return failures::kTooManyFiles;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return failures::kDiskFull;
    case ERROR_NOT_READY:
      return failures::kDiskNotReady;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return failures::kOutOfMemory;
    case ERROR_HANDLE_EOF:
      return failures::kInputPastEnd;
    default:
      return failures::kDeviceIo;
  }
}

std::u16string win32ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string result;
  if (length > 0 && text) result.assign(text, text + length);
  if (text) ::LocalFree(text);
  while (!result.empty() &&
         (result.back() == u'\r' || result.back() == u'\n' || result.back() == u' '))
    result.pop_back();
  if (result.empty()) result = u"system error " + numberText(error);
  return result;
}

void failWithLastError(bool creating, const std::u16string& name) {
  const DWORD error = ::GetLastError();
  Failure failure(failureForWin32Error(error, creating));
  if (!name.empty()) failure.in(name);
  throw std::move(failure.because(win32ErrorText(error)));
}

}  // namespace qjbconv::windows

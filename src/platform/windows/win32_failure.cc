#include "platform/windows/win32_failure.h"

#include "base/failure.h"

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

void failWithLastError(bool creating) {
  throw Failure(failureForWin32Error(::GetLastError(), creating));
}

}  // namespace qjbconv::windows

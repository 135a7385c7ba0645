#include "posix/posix_error.h"

#include <cerrno>
#include <cstring>

#include "base/number_text.h"
#include "posix/encoding.h"
#include "posix/resource_limits.h"

namespace qjbconv::posix {

int failureForErrno(int error, bool creating) {
  switch (error) {
    case ENOENT:
      return creating ? failures::kPathNotFound : failures::kFileNotFound;
    case ENOTDIR:
      return failures::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EEXIST:
      return failures::kPathFileAccess;
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
      return failures::kBadFileName;
    case EMFILE:
    case ENFILE:
      return failures::kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return failures::kDiskFull;
    case EBUSY:
    case ETXTBSY:
      return failures::kPermissionDenied;
    case ENOMEM:
      return failures::kOutOfMemory;
    default:
      return failures::kDeviceIo;
  }
}

std::u16string systemErrorText(int error) {
  // The one cause of EFBIG a caller can do something about, and the one its text hides.
  if (error == EFBIG) return u"it is past " + fileSizeLimitText();
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not be in the buffer.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text ? fromAnsi(text) : u"error " + numberText(error);
}

Failure posixFailure(int error, std::string_view path, bool creating) {
  Failure failure(failureForErrno(error, creating));
  if (!path.empty()) failure.in(fromAnsi(path));
  return std::move(failure.because(systemErrorText(error)));
}

}  // namespace qjbconv::posix

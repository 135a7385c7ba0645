#include "host/posix/secret_file.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>  // explicit_bzero

#include "base/failure.h"
#include "base/number_text.h"
#include "base/secret_line.h"
#include "posix/encoding.h"
#include "posix/posix_error.h"
#include "posix/unique_fd.h"

namespace qjbconv::posix {
namespace {

[[noreturn]] void refuse(const std::string& path, std::u16string why) {
  throw Failure(failures::kPathFileAccess).in(fromAnsi(path)).because(std::move(why));
}

std::u16string octal(unsigned mode) {
  std::u16string digits;
  for (int shift = 9; shift >= 0; shift -= 3)
    digits += static_cast<char16_t>(u'0' + ((mode >> shift) & 7));
  return digits;
}

void checkOwnPlainFile(int fd, const std::string& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw posixFailure(errno, path);
  if (!S_ISREG(info.st_mode)) refuse(path, u"it is not a plain file");
  if (info.st_uid != ::geteuid())
    refuse(path, u"it belongs to user " + numberText(info.st_uid) + u", not to this one");
  if ((info.st_mode & 077) != 0)
    refuse(path, u"its group or others may use it (mode " + octal(info.st_mode & 07777) +
                     u"); it must be the user's alone (mode 600)");
}

// Bytes that held the secret, wiped however they leave.
struct WipedBuffer {
  char bytes[kLongestSecret + 1];
  std::size_t used = 0;
  ~WipedBuffer() { ::explicit_bzero(bytes, sizeof bytes); }
};

}  // namespace

std::u16string readSecretFirstLine(const std::string& path) {
  // Not followed through a link, and never waiting on a pipe or a device.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) refuse(path, u"it is a symbolic link");
    throw posixFailure(errno, path);
  }
  const UniqueFd closer(fd);
  checkOwnPlainFile(fd, path);
  // From now on the run holds the secret: no dump of its memory is written, and no other
  // process of the user may trace it or read its memory.
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  WipedBuffer buffer;
  while (buffer.used < sizeof buffer.bytes) {
    const ssize_t got = ::read(fd, buffer.bytes + buffer.used, sizeof buffer.bytes - buffer.used);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw posixFailure(errno, path);
    }
    if (got == 0) break;
    buffer.used += static_cast<std::size_t>(got);
    if (holdsALineEnd({buffer.bytes, buffer.used})) break;
  }
  return decodeLine(secretFirstLine({buffer.bytes, buffer.used}, fromAnsi(path)));
}

}  // namespace qjbconv::posix

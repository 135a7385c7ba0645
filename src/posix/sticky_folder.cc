#include "posix/sticky_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "posix/encoding.h"

namespace qjbconv::posix {

std::optional<Failure> stickyFolderRefusal(int error, int folder, const std::string& leaf,
                                           const std::string& path) {
  if (error != EPERM && error != EACCES) return std::nullopt;
  struct stat folderInfo {
  }, fileInfo{};
  if (::fstat(folder, &folderInfo) != 0 || (folderInfo.st_mode & S_ISVTX) == 0) return std::nullopt;
  if (::fstatat(folder, leaf.c_str(), &fileInfo, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  const uid_t us = ::geteuid();
  if (fileInfo.st_uid == us || fileInfo.st_uid == folderInfo.st_uid) return std::nullopt;
  static constexpr char16_t kRule[] =
      u"it belongs to another user in a sticky folder, which lets only its owner replace it";
  return std::move(Failure(failures::kPathFileAccess, kRule).in(fromAnsi(path)).because(kRule));
}

}  // namespace qjbconv::posix

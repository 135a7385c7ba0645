#include "posix/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>

namespace qjbconv::posix {

UniqueFd openFolderItself(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool isUsersOwnFolder(int folder, Privacy privacy) {
  struct stat info {};
  if (folder < 0 || ::fstat(folder, &info) != 0 || !S_ISDIR(info.st_mode) ||
      info.st_uid != ::getuid())
    return false;
  return privacy == Privacy::kOnlyTheUser ? (info.st_mode & 07777) == 0700
                                          : (info.st_mode & 022) == 0;
}

bool holdsOnlyUsersOwn(int folder) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  DIR* entries = ::fdopendir(listing);
  if (!entries) {
    ::close(listing);
    return false;
  }
  bool own = true;
  while (own) {
    const dirent* entry = ::readdir(entries);
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // An entry removed between the listing and the look (an engine's temporary file, a
    // lock let go, a folder another run cleans up) held nothing anybody could use.
    struct stat info {};
    if (::fstatat(listing, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      own = errno == ENOENT;
    } else if (info.st_uid != ::getuid() || S_ISLNK(info.st_mode)) {
      own = false;
    } else if (S_ISDIR(info.st_mode)) {
      const UniqueFd below(
          ::openat(listing, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      own = below ? isUsersOwnFolder(below.get(), Privacy::kNotWritableByOthers) &&
                        holdsOnlyUsersOwn(below.get())
                  : errno == ENOENT;
    }
  }
  ::closedir(entries);
  return own;
}

}  // namespace qjbconv::posix

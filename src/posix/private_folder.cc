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

bool isTrustedWithWhatIsAbove(int folder) {
  if (folder < 0) return false;
  UniqueFd current(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat below {};
  // Up to the root, whose ".." is itself; no path is deeper than this.
  for (int depth = 0; current && depth < 4096; ++depth) {
    struct stat info {};
    if (::fstat(current.get(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    const bool rootOrUser = info.st_uid == 0 || info.st_uid == ::getuid();
    const bool othersMayWrite = (info.st_mode & 022) != 0;
    if (!rootOrUser || (othersMayWrite && !(info.st_uid == 0 && (info.st_mode & S_ISVTX))))
      return false;
    if (depth > 0 && info.st_dev == below.st_dev && info.st_ino == below.st_ino) return true;
    below = info;
    current = UniqueFd(::openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  return false;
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

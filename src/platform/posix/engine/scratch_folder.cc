#include "platform/posix/engine/scratch_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/failure.h"
#include "platform/posix/engine/abandon.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;

constexpr char kPrefix[] = "qjbconv-scratch-";

fs::path temporaryRoot() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') return tmp;
  return "/tmp";
}

}  // namespace

bool olderThanAStart(const struct stat& info) {
  // Made, then leased a moment later: a folder or pipe younger than this may belong to a
  // run that is still starting.
  constexpr time_t kStartingSeconds = 10;
  return info.st_mtime + kStartingSeconds < ::time(nullptr);
}

int takeLease(const fs::path& folder) {
  const int fd =
      ::open((folder / ".lease").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool isAbandoned(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      !olderThanAStart(info))
    return false;
  const int fd = takeLease(folder);
  if (fd < 0) return false;
  ::close(fd);  // held by nobody: abandoned; the caller removes it
  return true;
}

ScratchFolder::ScratchFolder() {
  std::string buffer = (temporaryRoot() / (std::string(kPrefix) + "XXXXXX")).string();
  if (!::mkdtemp(buffer.data())) throw Failure(failures::kCannotCreateObject);
  path_ = buffer;
  leaseFd_ = takeLease(path_);
  track(path_);
  if (leaseFd_ < 0) {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    forget(path_);
    throw Failure(failures::kCannotCreateObject);
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
  forget(path_);
  ::close(leaseFd_);
}

void removeAbandonedFolders(const fs::path& parent,
                            std::initializer_list<std::string_view> prefixes) noexcept {
  std::error_code error;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const auto name = it->path().filename().string();
    bool ours = false;
    for (const auto prefix : prefixes) ours = ours || name.starts_with(prefix);
    if (ours && isAbandoned(it->path())) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

void removeAbandonedScratchFolders() noexcept {
  removeAbandonedFolders(temporaryRoot(), {kPrefix});
}

}  // namespace qjbconv::engine

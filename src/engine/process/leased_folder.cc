#include "engine/process/leased_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/failure.h"
#include "engine/process/cleanup_on_stop.h"
#include "posix/encoding.h"
#include "posix/ending_signals.h"
#include "posix/posix_error.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;

// Opens `folder`/.lease and locks it without waiting; nothing when another process holds
// it. The errno is left for the caller.
posix::UniqueFd takeLease(const fs::path& folder) {
  posix::UniqueFd fd(
      ::open((folder / ".lease").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) fd.reset();
  return fd;
}

[[noreturn]] void cannotMake(int error, const fs::path& where, std::u16string_view what) {
  Failure failure(failures::kCannotCreateObject);
  failure.in(std::u16string(what) + u" " + posix::fromAnsi(where.string()))
      .because(posix::systemErrorText(error));
  throw failure;
}

}  // namespace

LeasedFolder::LeasedFolder(const fs::path& parent, std::string_view prefix,
                           std::u16string_view what) {
  std::string buffer = (parent / (std::string(prefix) + "XXXXXX")).string();
  {
    posix::VisibleStep step;  // a stop waits until the folder is known to be taken down
    if (!::mkdtemp(buffer.data())) cannotMake(errno, parent, what);
    path_ = buffer;
    track(path_);
  }
  lease_ = takeLease(path_);
  if (!lease_) {
    const int error = errno;
    release();
    cannotMake(error, parent, what);
  }
}

void LeasedFolder::release() noexcept {
  if (path_.empty()) return;
  {
    // A stop that comes meanwhile waits for the removal rather than races it: two removals
    // of one tree at once can each give up where the other took an entry away, and the
    // process would end with the folder half removed.
    posix::VisibleStep step;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
    forget(path_);
  }
  path_.clear();
  lease_.reset();
}

fs::path temporaryRoot() {
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/') return tmp;
  return "/tmp";
}

bool olderThanAStart(const struct stat& info) {
  // Made, then leased a moment later: a folder or pipe younger than this may belong to a
  // run that is still starting.
  constexpr time_t kStartingSeconds = 10;
  return info.st_mtime + kStartingSeconds < ::time(nullptr);
}

bool isAbandoned(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      !olderThanAStart(info))
    return false;
  return static_cast<bool>(takeLease(folder));  // held by nobody: abandoned
}

void removeAbandonedFolders(
    const fs::path& parent, std::initializer_list<std::string_view> prefixes,
    const std::function<void(const std::filesystem::path&)>& beforeRemoving) noexcept {
  std::error_code error;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const auto name = it->path().filename().string();
    bool ours = false;
    for (const auto prefix : prefixes) ours = ours || name.starts_with(prefix);
    if (ours && isAbandoned(it->path())) {
      if (beforeRemoving) beforeRemoving(it->path());
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

}  // namespace qjbconv::engine

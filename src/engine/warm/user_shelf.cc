#include "engine/warm/user_shelf.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "base/time_limit.h"
#include "engine/uno/profile_cache.h"

namespace qjbconv::engine {
namespace {

constexpr char kKeeperLock[] = "keeper.lock";
constexpr char kRunsLock[] = "runs.lock";

posix::UniqueFd openLock(const SpareShelf& shelf, const char* name) {
  return posix::UniqueFd(
      ::openat(shelf.descriptor(), name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
}

}  // namespace

std::optional<std::chrono::seconds> warmSeconds() {
  const auto seconds = positiveWholeNumberFromEnvironment("QJBCONV_WARM");
  if (!seconds) return std::nullopt;
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(*seconds));
}

std::optional<SpareShelf> userShelf(std::string* refusal) {
  const auto cache = userCacheFolderItself();
  if (!cache) {
    if (refusal)
      *refusal = "the user's cache folder cannot be made, or is not the user's own and private";
    return std::nullopt;
  }
  return SpareShelf::open(*cache / "spares", refusal);
}

posix::UniqueFd openRunsLock(const SpareShelf& shelf) {
  return openLock(shelf, kRunsLock);
}

posix::UniqueFd openKeeperLock(const SpareShelf& shelf) {
  return openLock(shelf, kKeeperLock);
}

bool keeperRuns(const SpareShelf& shelf) {
  const posix::UniqueFd lock(
      ::openat(shelf.descriptor(), kKeeperLock, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  if (!lock) return false;
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return false;  // released as it closes
  return errno == EWOULDBLOCK;
}

}  // namespace qjbconv::engine

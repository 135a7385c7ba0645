#include "engine/warm/user_shelf.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

#include "base/time_limit.h"
#include "engine/uno/profile_cache.h"
#include "engine/uno/save_formats.h"

namespace qjbconv::engine {
namespace {

constexpr char kKeeperLock[] = "keeper.lock";
constexpr char kRunsLock[] = "runs.lock";
constexpr char kRecentSaves[] = "recent-saves";
// Runs counted at once; more count as this many.
constexpr off_t kCountedRuns = 64;

// Opened without waiting for anything that another process of the user put in its place.
posix::UniqueFd openLock(const SpareShelf& shelf, const char* name) {
  return posix::UniqueFd(::openat(shelf.descriptor(), name,
                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
}

// The remembered save formats, one byte each, read through `file`: only bytes that are
// format codes count.
std::vector<std::int32_t> savesIn(int file) {
  std::vector<std::int32_t> codes;
  struct stat info {};
  if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) return codes;
  std::array<unsigned char, 2 * kRememberedSaves> bytes{};
  const ssize_t got = ::pread(file, bytes.data(), bytes.size(), 0);
  for (ssize_t i = 0; i < got; ++i) {
    const unsigned char byte = bytes[static_cast<std::size_t>(i)];
    if (exportFilterFor(byte)) codes.push_back(byte);
  }
  if (codes.size() > kRememberedSaves)
    codes.erase(codes.begin(), codes.end() - static_cast<std::ptrdiff_t>(kRememberedSaves));
  return codes;
}

// Takes `kind` of lock on `file` only when nobody holds it otherwise: another process of
// the user may hold the file for as long as it likes, and a run (or the keeper's loop)
// waiting for it would pass its bound. A format not remembered costs the next spare no
// more than a run that told none.
bool lockedWithoutWaiting(int file, int kind) {
  return ::flock(file, kind | LOCK_NB) == 0;
}

}  // namespace

void rememberSaveFormat(const SpareShelf& shelf, std::int32_t code) {
  if (!exportFilterFor(code)) return;
  const posix::UniqueFd file(::openat(shelf.descriptor(), kRecentSaves,
                                      O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                      0600));
  if (!file || !lockedWithoutWaiting(file.get(), LOCK_EX)) return;
  auto codes = savesIn(file.get());
  codes.push_back(code);
  if (codes.size() > kRememberedSaves) codes.erase(codes.begin());
  std::string bytes;
  for (const auto kept : codes) bytes.push_back(static_cast<char>(kept));
  if (::pwrite(file.get(), bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()))
    (void)!::ftruncate(file.get(), static_cast<off_t>(bytes.size()));
}

std::vector<std::int32_t> recentSaveFormats(const SpareShelf& shelf) {
  const posix::UniqueFd file(
      ::openat(shelf.descriptor(), kRecentSaves, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file || !lockedWithoutWaiting(file.get(), LOCK_SH)) return {};
  return savesIn(file.get());
}

std::optional<std::chrono::seconds> warmSeconds() {
  const auto seconds = positiveWholeNumberFromEnvironment("QJBCONV_WARM", kLongestSettingSeconds,
                                                          {"seconds", "warm spares are off"});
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

int sparesToKeep() {
  const auto count = positiveWholeNumberFromEnvironment("QJBCONV_WARM_SPARES", kMostSpares,
                                                        {"spares", "1 is used"});
  return count ? static_cast<int>(*count) : 1;
}

// A place is one byte of the runs lock, locked by the run's own open file description: a
// keeper can look at the places without taking any (F_OFD_GETLK), and a place is let go
// when its run ends, however it ends.
posix::UniqueFd holdARunsPlace(const SpareShelf& shelf) {
  posix::UniqueFd runs = openLock(shelf, kRunsLock);
  if (!runs) return {};
  for (off_t place = 0; place < kCountedRuns; ++place) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = place;
    lock.l_len = 1;
    if (::fcntl(runs.get(), F_OFD_SETLK, &lock) == 0) return runs;
  }
  return {};  // every place is taken: the keeper sees as many runs as it counts
}

posix::UniqueFd openRunsLock(const SpareShelf& shelf) {
  return openLock(shelf, kRunsLock);
}

int runsInProgress(int runsLock) {
  if (runsLock < 0) return 0;
  off_t held = 0;
  for (off_t at = 0; at < kCountedRuns;) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = at;
    lock.l_len = kCountedRuns - at;
    if (::fcntl(runsLock, F_OFD_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) break;
    const off_t end =
        lock.l_len == 0 ? kCountedRuns : std::min(kCountedRuns, lock.l_start + lock.l_len);
    held += end - std::max(at, lock.l_start);
    at = end;
  }
  return static_cast<int>(held);
}

posix::UniqueFd openKeeperLock(const SpareShelf& shelf) {
  return openLock(shelf, kKeeperLock);
}

bool keeperRuns(const SpareShelf& shelf) {
  const posix::UniqueFd lock(
      ::openat(shelf.descriptor(), kKeeperLock, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!lock) return false;
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return false;  // released as it closes
  return errno == EWOULDBLOCK;
}

}  // namespace qjbconv::engine

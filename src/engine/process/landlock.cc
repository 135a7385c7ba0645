#include "engine/process/landlock.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace qjbconv::engine {
namespace {

// The kernel's interface, declared here for the parts newer than the system's headers.
struct RulesetAttributes {
  std::uint64_t handledFs;
  std::uint64_t handledNet;  // from ABI 4
  std::uint64_t scoped;      // from ABI 6
};
struct PathBeneath {
  std::uint64_t allowed;
  std::int32_t parentFd;
} __attribute__((packed));

constexpr int kRulePathBeneath = 1;
constexpr std::uint64_t kExecute = 1ULL << 0, kWriteFile = 1ULL << 1, kReadFile = 1ULL << 2,
                        kReadDir = 1ULL << 3, kRemoveDir = 1ULL << 4, kRemoveFile = 1ULL << 5,
                        kMakeChar = 1ULL << 6, kMakeDir = 1ULL << 7, kMakeReg = 1ULL << 8,
                        kMakeSock = 1ULL << 9, kMakeFifo = 1ULL << 10, kMakeBlock = 1ULL << 11,
                        kMakeSym = 1ULL << 12, kRefer = 1ULL << 13, kTruncate = 1ULL << 14;
constexpr std::uint64_t kBindTcp = 1ULL << 0, kConnectTcp = 1ULL << 1;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0, kScopeSignal = 1ULL << 1;

int abi() {
  const long version =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return version < 0 ? 0 : static_cast<int>(version);
}

// Adds `allowed` (within what the ruleset handles) beneath `path`; a path that does not
// exist is left out.
void allow(int ruleset, const std::filesystem::path& path, std::uint64_t allowed,
           std::uint64_t handled) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info {};
  // A file takes only the rights that act on files.
  if (::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode))
    allowed &= kExecute | kWriteFile | kReadFile | kTruncate;
  PathBeneath rule{allowed & handled, fd};
  ::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
  ::close(fd);
}

// A ruleset that handles every right this kernel knows (file system; TCP, abstract
// sockets and signals where it can) and allows none yet; -1 without Landlock.
int handlingEverything(std::uint64_t& handledFs) {
  const int version = abi();
  if (version < 1) return -1;
  handledFs = kExecute | kWriteFile | kReadFile | kReadDir | kRemoveDir | kRemoveFile | kMakeChar |
              kMakeDir | kMakeReg | kMakeSock | kMakeFifo | kMakeBlock | kMakeSym;
  if (version >= 2) handledFs |= kRefer;
  if (version >= 3) handledFs |= kTruncate;
  // Where the kernel can, abstract Unix sockets and signals outside the box are out of
  // reach too.
  RulesetAttributes attributes{handledFs, version >= 4 ? (kBindTcp | kConnectTcp) : 0,
                               version >= 6 ? (kScopeAbstractUnixSocket | kScopeSignal) : 0};
  const std::size_t size = version >= 6   ? sizeof attributes
                           : version >= 4 ? offsetof(RulesetAttributes, scoped)
                                          : sizeof attributes.handledFs;
  const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, size, 0);
  return ruleset < 0 ? -1 : static_cast<int>(ruleset);
}

}  // namespace

int makeEmptyRuleset() noexcept {
  std::uint64_t handledFs = 0;
  return handlingEverything(handledFs);
}

int makeEngineRuleset(const FileAccess& access) {
  std::uint64_t handledFs = 0;
  const int fd = handlingEverything(handledFs);
  if (fd < 0) return -1;

  const std::uint64_t read = kReadFile | kReadDir;
  const std::uint64_t all = handledFs;
  for (const char* system :
       {"/usr", "/lib", "/lib64", "/bin", "/sbin", "/etc", "/opt", "/var/cache/fontconfig",
        "/var/lib/libreoffice", "/var/spool/libreoffice"}) {
    allow(fd, system, read | kExecute, handledFs);
  }
  // Of /proc, what describes the machine, not its processes: the engine's own entry is
  // added by the engine's process itself (allowOwnProcessEntry). Of /sys, the processors.
  for (const char* machine : {"/proc/meminfo", "/proc/cpuinfo", "/proc/stat", "/proc/filesystems",
                              "/proc/sys/kernel", "/proc/sys/vm", "/sys/devices/system/cpu"}) {
    allow(fd, machine, read, handledFs);
  }
  // Of /dev, the devices the engine opens and nothing else: not /dev/shm or /dev/mqueue,
  // where the user's own files may be (see docs/security.md).
  allow(fd, "/dev/null", kReadFile | kWriteFile | kTruncate, handledFs);  // a sink
  allow(fd, "/dev/urandom", kReadFile, handledFs);  // random numbers, for names and keys
  allow(fd, "/tmp", kMakeSock, handledFs);          // the engine's pipes, which we remove
  for (const auto& path : access.readable) allow(fd, path, read, handledFs);
  for (const auto& path : access.writable) allow(fd, path, all, handledFs);
  return fd;
}

}  // namespace qjbconv::engine

namespace qjbconv::engine {

bool allowOwnProcessEntry(int ruleset) noexcept {
  // /proc/self is a link to the entry of whoever opens it: here, the engine's process.
  const int fd = ::open("/proc/self", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  PathBeneath rule{kReadFile | kReadDir, fd};
  const bool added = ::syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0) == 0;
  ::close(fd);
  return added;
}

}  // namespace qjbconv::engine

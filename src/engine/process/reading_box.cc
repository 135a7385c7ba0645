#include "engine/process/reading_box.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "engine/process/landlock.h"
#include "engine/process/seccomp_architecture.h"

namespace qjbconv::engine {
namespace {

#ifndef QJBCONV_NO_SECCOMP_FILTER
constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);

// What reading bytes in memory takes: the descriptors it was handed, memory, locks
// between threads a library may make, the clock, its own signal stack (the sanitizers
// set one up and take it down), and its end. Nothing that names a path,
// makes a descriptor, or reaches another process.
constexpr int kAllowed[] = {
    SYS_read,         SYS_readv,        SYS_pread64,        SYS_write,
    SYS_writev,       SYS_lseek,        SYS_close,          SYS_mmap,
    SYS_munmap,       SYS_mremap,       SYS_mprotect,       SYS_madvise,
    SYS_brk,          SYS_futex,        SYS_sched_yield,    SYS_clock_gettime,
    SYS_clock_getres, SYS_gettimeofday, SYS_getpid,         SYS_gettid,
    SYS_getrandom,    SYS_rt_sigreturn, SYS_rt_sigprocmask, SYS_sigaltstack,
    SYS_exit,         SYS_exit_group,
};
constexpr std::size_t kAllowedCount = sizeof kAllowed / sizeof kAllowed[0];

// The filter: the architecture checked, then one comparison per allowed call.
struct ReadingFilter {
  sock_filter instructions[6 + 2 * kAllowedCount + 1];
  sock_fprog program;
};

const ReadingFilter& readingFilter() {
  static const ReadingFilter filter = [] {
    ReadingFilter built{};
    std::size_t at = 0;
    const auto add = [&](sock_filter instruction) { built.instructions[at++] = instruction; };
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSeccompArchitecture, 1, 0));
    add(BPF_STMT(BPF_RET | BPF_K, kRefuse));
    add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    add(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32Bit == 0 ? 0xFFFFFFFF : kX32Bit, 0, 1));
    add(BPF_STMT(BPF_RET | BPF_K, kRefuse));
    for (const int call : kAllowed) {
      add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 1));
      add(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    add(BPF_STMT(BPF_RET | BPF_K, kRefuse));
    built.program = {static_cast<unsigned short>(at), built.instructions};
    return built;
  }();
  return filter;
}
#endif

// Never above the caller's own hard limit, which no process of ours may raise.
bool bound(int resource, rlim_t most) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) return false;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < most) most = limit.rlim_max;
  limit = {most, most};
  return ::setrlimit(resource, &limit) == 0;
}

}  // namespace

bool enterReadingBox(const ReadingBounds& bounds) noexcept {
#ifdef QJBCONV_NO_SECCOMP_FILTER
  (void)bounds;
  return false;
#else
  const auto& filter = readingFilter();
  const auto seconds = static_cast<rlim_t>(bounds.processorTime.count());
  if (!bound(RLIMIT_CPU, seconds > 0 ? seconds : 1) || !bound(RLIMIT_FSIZE, 0) ||
      !bound(RLIMIT_CORE, 0) ||
      (bounds.memoryBytes > 0 && !bound(RLIMIT_AS, static_cast<rlim_t>(bounds.memoryBytes))))
    return false;
  // Nobody of this user may look into it or trace it, and it can gain nothing.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return false;
  // No file at all, where the kernel has Landlock; the filter below holds either way.
  if (const int ruleset = makeEmptyRuleset(); ruleset >= 0) {
    const bool restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    if (!restricted) return false;
  }
  return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter.program) == 0;
#endif
}

}  // namespace qjbconv::engine

// Runs a program as on a system that denies namespaces to its users (a hardened
// distribution, a container): under a seccomp filter that it and everything it starts
// inherit, `unshare`, `setns` and a `clone` that asks for a namespace fail with EPERM, and
// `clone3`, whose flags a filter cannot see, fails with ENOSYS, so that the C library
// falls back to `clone`. Tells whether the denial holds before it runs the program, and
// sets QJBCONV_TEST_WITHOUT_NAMESPACES=1 for a test to know where it runs.
// Usage: without_namespaces PROGRAM [ARGUMENT...]
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/process/seccomp_architecture.h"

namespace {

#ifdef QJBCONV_NO_SECCOMP_FILTER
#error "no seccomp filter for this CPU"
#endif
using qjbconv::engine::kSeccompArchitecture;

constexpr std::uint32_t kNamespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                                      CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
constexpr std::uint32_t kDenied = SECCOMP_RET_ERRNO | EPERM;
constexpr std::uint32_t kUnknown = SECCOMP_RET_ERRNO | ENOSYS;
constexpr std::uint32_t kFirstArgument = offsetof(seccomp_data, args);

const sock_filter kFilter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSeccompArchitecture, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_setns, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, kDenied),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, kUnknown),
    // unshare(flags) and clone(flags, ...): the flags come first on both CPUs.
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unshare, 1, 0),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kFirstArgument),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kNamespaces, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, kDenied),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "without_namespaces: %s: %s\n", what, std::strerror(errno));
  std::exit(125);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: without_namespaces PROGRAM [ARGUMENT...]\n");
    return 125;
  }
  const sock_fprog program = {static_cast<unsigned short>(sizeof kFilter / sizeof kFilter[0]),
                              const_cast<sock_filter*>(kFilter)};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail("no new privileges");
  if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) fail("seccomp");
  // The denial is what the tests run under: proven, not assumed.
  errno = 0;
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 || errno != EPERM) {
    errno = errno == 0 ? EEXIST : errno;
    fail("a namespace could still be made");
  }
  if (::setenv("QJBCONV_TEST_WITHOUT_NAMESPACES", "1", 1) != 0) fail("setenv");
  ::execvp(argv[1], argv + 1);
  fail(argv[1]);
}

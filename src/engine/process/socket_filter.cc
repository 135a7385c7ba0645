#include "engine/process/socket_filter.h"

#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "engine/process/seccomp_architecture.h"

namespace qjbconv::engine {
namespace {

#ifndef QJBCONV_NO_SECCOMP_FILTER
constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
constexpr std::uint32_t kSocketTypeMask = 0xF;  // SOCK_NONBLOCK and SOCK_CLOEXEC aside

constexpr std::uint32_t argument(int n) {
  return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * n);  // low half
}

const sock_filter kFilter[] = {
    // Another architecture's system calls (32-bit calls on a 64-bit kernel) are refused.
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSeccompArchitecture, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, kRefuse),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, kX32Bit == 0 ? 0xFFFFFFFF : kX32Bit, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, kRefuse),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_connect, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, kRefuse),
    // io_uring would connect without a system call of its own.
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_io_uring_setup, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, kRefuse),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 6),
    // socket(AF_UNIX, type, ...): only a stream socket, which can only listen here.
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(0)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 4),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(1)),
    BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kSocketTypeMask),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SOCK_STREAM, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, kRefuse),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};
const sock_fprog kProgram = {static_cast<unsigned short>(sizeof kFilter / sizeof kFilter[0]),
                             const_cast<sock_filter*>(kFilter)};

constexpr std::uint32_t kNotWritable = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);

// access(path, mode) names its mode second; faccessat and faccessat2 (folder, path, mode,
// flags) third. A check of another kind (existence, reading, running) passes.
const sock_filter kWriteCheckFilter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kSeccompArchitecture, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, kRefuse),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_faccessat, 1, 0),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_faccessat2, 0, 4),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(2)),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, W_OK, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, kNotWritable),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
#ifdef SYS_access  // not on every CPU
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_access, 0, 3),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(1)),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, W_OK, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, kNotWritable),
#endif
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
};
const sock_fprog kWriteCheckProgram = {
    static_cast<unsigned short>(sizeof kWriteCheckFilter / sizeof kWriteCheckFilter[0]),
    const_cast<sock_filter*>(kWriteCheckFilter)};
#endif

}  // namespace

SocketFilter unixSocketFilter() {
#ifndef QJBCONV_NO_SECCOMP_FILTER
  return {&kProgram};
#else
  return {};
#endif
}

SocketFilter noWriteChecksFilter() {
#ifndef QJBCONV_NO_SECCOMP_FILTER
  return {&kWriteCheckProgram};
#else
  return {};
#endif
}

bool installSocketFilter(const SocketFilter& filter) noexcept {
  return filter.program && ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, filter.program) == 0;
}

}  // namespace qjbconv::engine

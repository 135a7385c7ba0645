#pragma once

#include <linux/filter.h>

namespace qjbconv::engine {

// A seccomp filter that keeps a process from reaching any Unix socket it did not make:
// `connect` fails for every socket (the engine only listens, and it has no network), and
// no Unix datagram socket can be made (one could send to any socket by its name). Built
// once, before any fork, so that a child only installs it.
struct SocketFilter {
  const sock_fprog* program = nullptr;  // null where this build knows no filter for the CPU
};
[[nodiscard]] SocketFilter unixSocketFilter();

// A seccomp filter under which every check for write access (`access`, `faccessat` and
// `faccessat2` with W_OK) fails with EACCES, and nothing else changes. The engine's runtime
// makes its pipes in the first of /tmp and /var/tmp it may write to, as `access` tells,
// and else where OSL_SOCKET_PATH says: where no mount namespace can make the shared
// folders read-only, this sends the pipes to the engine's private folder all the same.
// The engine makes its files by opening them, so nothing else it does depends on it.
[[nodiscard]] SocketFilter noWriteChecksFilter();

// Installs `filter` on the calling thread (after PR_SET_NO_NEW_PRIVS); async-signal-safe.
// False when the kernel refuses.
[[nodiscard]] bool installSocketFilter(const SocketFilter& filter) noexcept;

}  // namespace qjbconv::engine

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

// Installs `filter` on the calling thread (after PR_SET_NO_NEW_PRIVS); async-signal-safe.
// False when the kernel refuses.
[[nodiscard]] bool installSocketFilter(const SocketFilter& filter) noexcept;

}  // namespace qjbconv::engine

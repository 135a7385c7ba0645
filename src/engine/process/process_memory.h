#pragma once

#include <sys/types.h>

#include <cstdint>

namespace qjbconv::engine {

// The resident memory of one process, in bytes; 0 once it has gone.
[[nodiscard]] std::uint64_t residentBytes(pid_t pid);

// The resident memory of every process in the process group `group`, in bytes.
[[nodiscard]] std::uint64_t residentBytesOfGroup(pid_t group);

}  // namespace qjbconv::engine

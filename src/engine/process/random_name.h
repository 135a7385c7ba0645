#pragma once

#include <string>

namespace qjbconv::engine {

// 32 hex digits from the kernel's random source, for names others must not guess (the
// engine's pipe, temporary outputs). Failure 429 when no randomness can be had.
[[nodiscard]] std::string unguessableName();

}  // namespace qjbconv::engine

#pragma once

#include <string>

namespace qjbconv::testing {

// A Unix socket of `type` bound to `path` (a name in the abstract namespace when
// `abstract`), listening when it is a stream socket: its descriptor, which the caller
// closes, or -1 when it cannot be made.
[[nodiscard]] int bindUnixSocket(const std::string& path, int type, bool abstract = false);

}  // namespace qjbconv::testing

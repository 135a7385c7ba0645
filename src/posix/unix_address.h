#pragma once

#include <sys/un.h>

#include <optional>
#include <string>

namespace qjbconv::posix {

// The address of a Unix socket at `path`; nothing when the path is too long for one.
[[nodiscard]] std::optional<sockaddr_un> unixAddress(const std::string& path);

}  // namespace qjbconv::posix

#pragma once

#include <string>

namespace qjbconv::posix {

// The native path for a Windows-style name: "\" and "/" both separate folders. Failure
// 52 for a network name (two leading backslashes: no such host is reachable from here)
// and for a name holding a NUL character.
[[nodiscard]] std::string nativePath(const std::u16string& name);

}  // namespace qjbconv::posix

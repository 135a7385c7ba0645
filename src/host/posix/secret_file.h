#pragma once

#include <string>

namespace qjbconv::posix {

// FileSystem::readSecretFirstLine on POSIX, for the native `path`: as ssh reads a key.
[[nodiscard]] std::u16string readSecretFirstLine(const std::string& path);

}  // namespace qjbconv::posix

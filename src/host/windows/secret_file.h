#pragma once

#include <string>

namespace qjbconv::windows {

// FileSystem::readSecretFirstLine on Windows: a plain file on a disk (not a folder, a
// link or other reparse point, a pipe or a device), its first line in the ANSI code page.
[[nodiscard]] std::u16string readSecretFirstLine(const std::u16string& name);

}  // namespace qjbconv::windows

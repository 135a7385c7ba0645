#pragma once

#include <filesystem>

namespace qjbconv::testing {

// Makes an existing file hidden by the host's own rule (on POSIX its name, which begins
// with "."; on Windows the hidden attribute).
void markHidden(const std::filesystem::path& file);

// Whether the host's text files end a line at a line feed too (POSIX), or only at a
// carriage return (Windows).
bool hostEndsLinesAtLineFeed();

}  // namespace qjbconv::testing

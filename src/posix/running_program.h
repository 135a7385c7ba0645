#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qjbconv::posix {

// The file of the program this process runs, as the kernel tells it (/proc/self/exe):
// links resolved, whatever name the program was started by. Nothing, with errno set,
// when the kernel cannot tell.
[[nodiscard]] std::optional<std::string> runningProgram();

// The program `name` in the folder of the running program: our other programs, installed
// beside it. Nothing, with errno set, when that folder cannot be told.
[[nodiscard]] std::optional<std::string> programBeside(std::string_view name);

}  // namespace qjbconv::posix

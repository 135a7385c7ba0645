#pragma once

#include <filesystem>
#include <string>

namespace qjbconv::engine {

// The whole content of a file; empty when it cannot be read.
[[nodiscard]] std::string readText(const std::filesystem::path& path);

}  // namespace qjbconv::engine

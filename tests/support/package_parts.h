#pragma once

// What a ZIP package (a DOCX, an ODT) holds, read with libzip.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qjbconv::testing {

// The text of one part of a package; empty when it has none (or is no package).
[[nodiscard]] std::string partOf(const std::filesystem::path& package, const std::string& part);

// The names of a package's entries, sorted; empty when it is no package.
[[nodiscard]] std::vector<std::string> partNames(const std::filesystem::path& package);

// Writes a package of `parts` (name, bytes), in their order; the first is stored
// uncompressed, as an ODT's "mimetype" must be. False when it cannot be written.
bool writePackage(const std::filesystem::path& package,
                  const std::vector<std::pair<std::string, std::string>>& parts);

}  // namespace qjbconv::testing

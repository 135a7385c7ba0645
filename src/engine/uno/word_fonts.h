#pragma once

#include <optional>
#include <string>

namespace qjbconv::engine {

// The engine's fontconfig settings (word_fonts.conf: the system's own, with faces of the
// same metrics for more of the fonts Word documents name), installed beside the program
// under this name.
inline constexpr char kWordFontsFile[] = "qjbconv-fonts.conf";

// Where the settings beside the running program are, as a plain file; nothing where they
// are not (the engine then has the system's settings alone, as it would without us).
[[nodiscard]] std::optional<std::string> wordFontSettings();

}  // namespace qjbconv::engine

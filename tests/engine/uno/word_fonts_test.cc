// The engine's font settings, asked of fontconfig itself (fc-match) without an engine: each
// font Word documents name that they map finds its face of the same metrics, and what the
// system's own settings map still is.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace qjbconv {
namespace {

// The family fontconfig matches for `font` under the settings in `settings`.
std::string matchedFamily(const std::string& settings, const std::string& font) {
  const std::string command =
      "FONTCONFIG_FILE='" + settings + "' fc-match -f '%{family[0]}' '" + font + "' 2>&1";
  std::string matched;
  if (FILE* output = ::popen(command.c_str(), "r")) {
    std::array<char, 256> part{};
    while (std::fgets(part.data(), part.size(), output) != nullptr) matched += part.data();
    ::pclose(output);
  }
  return matched;
}

TEST(WordFonts, EachFontFindsTheFaceOfItsMetricsBesideTheSystemsOwn) {
  const std::string settings = QJBCONV_SOURCE_DIR "/src/engine/uno/word_fonts.conf";
  const struct {
    const char* font;
    const char* face;
  } faces[] = {
      {"Book Antiqua", "P052"},
      {"Palatino Linotype", "P052"},
      {"Bookman Old Style", "URW Bookman"},
      {"Century Gothic", "URW Gothic"},
      {"Century Schoolbook", "C059"},
      // The system's settings, which ours include.
      {"Calibri", "Carlito"},
      {"Times New Roman", "Liberation Serif"},
  };
  for (const auto& [font, face] : faces) {
    EXPECT_EQ(matchedFamily(settings, font), face)
        << font << ": install fontconfig and the fonts (scripts/install-deps.sh does)";
  }
}

}  // namespace
}  // namespace qjbconv

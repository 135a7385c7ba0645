#include "engine/uno/spare_suitability.h"

#include <cctype>
#include <string>

namespace qjbconv::engine {

bool suitsASpare(std::string_view document) {
  const auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  };
  std::size_t start = 0;
  if (document.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  start = document.find_first_not_of(" \t\r\n", start);
  if (start == std::string_view::npos || lower(document.substr(start, 5)) != "{\\rtf") return false;
  const std::string text = lower(document);
  // Linked objects and pictures, and an attached template, anywhere.
  for (const char* word : {"\\objlink", "\\objautlink", "\\template", "pibname"}) {
    if (text.find(word) != std::string::npos) return false;
  }
  // Fields that include or link what another file holds.
  for (std::size_t at = text.find("\\fldinst"); at != std::string::npos;
       at = text.find("\\fldinst", at + 1)) {
    const std::string instruction = text.substr(at, 300);
    for (const char* field : {"includepicture", "includetext", "link", "dde", "import"}) {
      if (instruction.find(field) != std::string::npos) return false;
    }
  }
  return true;
}

}  // namespace qjbconv::engine

#include "engine/documents/spare_suitability.h"

#include <cctype>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "engine/documents/word_package.h"

namespace qjbconv::engine {
namespace {

bool isLetter(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// The text of the group that starts at `at` (just after "\fldinst") as the engine may read
// it, twice: with braces and control words left out (a name split over groups or by a
// formatting word, "{INCL}{UDE\b PICTURE}", is seen whole), and with each control word
// read as a blank (one such as "\tab" ends a name). Nothing when the text is written with
// escapes ("\'49", "\u73"), which are not worth decoding here: such a field is treated
// as one that reads files.
std::optional<std::string> rtfGroupText(std::string_view rtf, std::size_t at) {
  std::string text, spaced;
  int depth = 0;
  for (std::size_t i = at; i < rtf.size(); ++i) {
    const char c = rtf[i];
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth-- == 0) break;
    } else if (c == '\\' && i + 1 < rtf.size()) {
      const char next = rtf[i + 1];
      if (next == '\'' ||
          (next == 'u' && i + 2 < rtf.size() &&
           (std::isdigit(static_cast<unsigned char>(rtf[i + 2])) != 0 || rtf[i + 2] == '-')))
        return std::nullopt;
      if (!isLetter(next)) {  // an escaped symbol: "\\", "\{", "\}", "\~", ...
        text += next;
        spaced += next;
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      while (end < rtf.size() && isLetter(rtf[end])) ++end;
      if (end < rtf.size() && rtf[end] == '-') ++end;
      while (end < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[end])) != 0) ++end;
      if (end < rtf.size() && rtf[end] == ' ') ++end;  // the control word's delimiter
      spaced += ' ';
      i = end - 1;
    } else if (c != '\r' && c != '\n') {
      text += c;
      spaced += c;
    }
  }
  return text + '|' + spaced;
}

bool rtfSuitsASpare(std::string_view document) {
  const std::string text = asciiLower(document);
  // Linked objects and pictures, and an attached template, anywhere.
  for (const char* word : {"\\objlink", "\\objautlink", "\\template", "pibname"}) {
    if (text.find(word) != std::string::npos) return false;
  }
  for (std::size_t at = text.find("\\fldinst"); at != std::string::npos;
       at = text.find("\\fldinst", at + 1)) {
    const auto instruction = rtfGroupText(text, at + 8);
    if (!instruction || namesAFieldThatReadsFiles(*instruction)) return false;
  }
  return true;
}

}  // namespace

bool namesAFieldThatReadsFiles(std::string_view instructions) {
  for (const std::string_view field : {"includepicture", "includetext", "include", "link", "dde",
                                       "ddeauto", "import", "database"}) {
    for (std::size_t at = instructions.find(field); at != std::string_view::npos;
         at = instructions.find(field, at + 1)) {
      const std::size_t end = at + field.size();
      if ((at == 0 || !isLetter(instructions[at - 1])) &&
          (end == instructions.size() || !isLetter(instructions[end])))
        return true;
    }
  }
  return false;
}

bool suitsASpare(std::string_view document) {
  std::size_t start = 0;
  if (document.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  start = document.find_first_not_of(" \t\r\n", start);
  if (start != std::string_view::npos && asciiLower(document.substr(start, 5)) == "{\\rtf")
    return rtfSuitsASpare(document);
  if (document.substr(0, 4) == std::string_view("PK\x03\x04", 4))
    return textPackageDrawsOnlyOnItself(document);
  return false;
}

}  // namespace qjbconv::engine

#include "engine/documents/rtf_document.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"

namespace qjbconv::engine {
namespace {

using Clock = std::chrono::steady_clock;

bool isLetter(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool isDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool containsIgnoringCase(std::string_view text, std::string_view lowerWord) {
  return std::search(text.begin(), text.end(), lowerWord.begin(), lowerWord.end(),
                     [](char a, char b) { return asciiLower(a) == b; }) != text.end();
}

// A field instruction being read: from "\fldinst" to the end of the group that holds it,
// as the engine may read it, twice: with braces and control words left out (a name split
// over groups or by a formatting word, "{INCL}{UDE\b PICTURE}", is seen whole), and with
// each control word read as a blank (one such as "\tab" ends a name).
struct OpenField {
  int depth;
  std::string text, spaced;
};

// RTF in one pass: each byte is read once, and copied into at most kMostOpenFields
// instructions of at most kLongestInstruction bytes each.
class RtfJudge {
 public:
  explicit RtfJudge(Judgement& judgement) : judgement_(judgement) {}

  bool suits(std::string_view rtf) {
    // Linked objects and pictures, anywhere. (An attached template, \template, the
    // engine never opens.)
    for (const std::string_view word : {"\\objlink", "\\objautlink", "pibname"}) {
      judgement_.bytesLookedAt += rtf.size();
      if (containsIgnoringCase(rtf, word))
        return cold(judgement_, "it links an object or a picture");
    }
    for (std::size_t i = 0; i < rtf.size(); ++i) {
      if (i % kBytesBetweenLooks == 0 && Clock::now() > judgement_.deadline)
        return cold(judgement_, kNotJudgedInTime);
      ++judgement_.bytesLookedAt;
      const char c = asciiLower(rtf[i]);
      if (c == '{') {
        judgement_.deepestNesting = std::max(judgement_.deepestNesting, ++depth_);
      } else if (c == '}') {
        if (!closeFieldsAt(depth_--)) return false;
      } else if (c == '\\' && i + 1 < rtf.size()) {
        const auto end = controlEnd(rtf, i);
        if (!end) return false;
        i = *end - 1;
      } else if (c != '\r' && c != '\n' && !add(c, c)) {
        return false;
      }
    }
    // Groups left open end with the document.
    return std::all_of(fields_.begin(), fields_.end(),
                       [&](const OpenField& field) { return drawsOnlyOnItself(field); });
  }

 private:
  // Reads the control word or symbol at `at`: where it ends; nothing when the document
  // cannot be judged. Text written with escapes ("\'49", "\u73") in an instruction is not
  // worth decoding here: such a field is treated as one that reads files.
  std::optional<std::size_t> controlEnd(std::string_view rtf, std::size_t at) {
    const char next = rtf[at + 1];
    const bool escaped = next == '\'' || (next == 'u' && at + 2 < rtf.size() &&
                                          (isDigit(rtf[at + 2]) || rtf[at + 2] == '-'));
    if (escaped && !fields_.empty()) {
      cold(judgement_, "a field's instruction is written with escapes");
      return std::nullopt;
    }
    if (!isLetter(next)) {  // an escaped symbol: "\\", "\{", "\}", "\~", ...
      if (!add(next, next)) return std::nullopt;
      return at + 2;
    }
    std::size_t end = at + 1;
    while (end < rtf.size() && isLetter(rtf[end])) ++end;
    const std::string_view word = rtf.substr(at + 1, end - at - 1);
    if (end < rtf.size() && rtf[end] == '-') ++end;
    while (end < rtf.size() && isDigit(rtf[end])) ++end;
    if (end < rtf.size() && rtf[end] == ' ') ++end;  // the control word's delimiter
    judgement_.bytesLookedAt += end - at;
    if (!add(std::nullopt, ' ')) return std::nullopt;
    if (word.size() == 7 && containsIgnoringCase(word, "fldinst")) {
      if (fields_.size() == kMostOpenFields) {
        cold(judgement_, "fields nested too deep");
        return std::nullopt;
      }
      fields_.push_back({depth_, {}, {}});
    }
    return end;
  }

  // Adds to every open instruction: `text` to the first reading (none for a control
  // word), `spaced` to the second.
  bool add(std::optional<char> text, char spaced) {
    for (auto& field : fields_) {
      if (field.spaced.size() >= kLongestInstruction) return cold(judgement_, kInstructionTooLong);
      if (text) field.text += *text;
      field.spaced += spaced;
      judgement_.bytesLookedAt += text ? 2 : 1;
    }
    return true;
  }

  // The instructions whose group ends, judged.
  bool closeFieldsAt(int depth) {
    while (!fields_.empty() && fields_.back().depth == depth) {
      if (!drawsOnlyOnItself(fields_.back())) return false;
      fields_.pop_back();
    }
    return true;
  }

  bool drawsOnlyOnItself(const OpenField& field) {
    judgement_.bytesLookedAt += field.text.size() + field.spaced.size();
    if (namesAFieldThatReadsFilesOrItsPlace(field.text) ||
        namesAFieldThatReadsFilesOrItsPlace(field.spaced))
      return cold(judgement_, kFieldReadsFiles);
    return true;
  }

  Judgement& judgement_;
  int depth_ = 0;
  std::vector<OpenField> fields_;
};

}  // namespace

namespace {

// Where `word` first stands as a word of its own in `text`, from `from` on; npos if nowhere.
std::size_t findWord(std::string_view text, std::string_view word, std::size_t from = 0) {
  for (std::size_t at = text.find(word, from); at != std::string_view::npos;
       at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || !isLetter(text[at - 1])) && (end == text.size() || !isLetter(text[end])))
      return at;
  }
  return std::string_view::npos;
}

}  // namespace

bool namesAFieldThatReadsFilesOrItsPlace(std::string_view instructions) {
  for (const std::string_view field : {"includepicture", "includetext", "include", "link", "dde",
                                       "ddeauto", "import", "database"}) {
    if (findWord(instructions, field) != std::string_view::npos) return true;
  }
  // FILENAME shows the document's name alone, which a spare's copy keeps; with \p its
  // folder too. The switch counts anywhere after the name, whichever field holds it.
  const std::size_t fileName = findWord(instructions, "filename");
  if (fileName == std::string_view::npos) return false;
  const std::string_view after = instructions.substr(fileName);
  for (std::size_t at = after.find("\\p"); at != std::string_view::npos;
       at = after.find("\\p", at + 1)) {
    if (at + 2 == after.size() || !isLetter(after[at + 2])) return true;
  }
  return false;
}

bool rtfDrawsOnlyOnItself(std::string_view document, Judgement& judgement) {
  return RtfJudge(judgement).suits(document);
}

}  // namespace qjbconv::engine

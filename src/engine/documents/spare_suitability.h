#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace qjbconv::engine {

// What judging one document may spend, and what it spent. The work grows with the
// document's size alone: each byte is looked at a bounded number of times, and what is
// held besides the document is bounded (see kMostParserMemory and kLongestInstruction).
// A document that cannot be judged within these bounds, or by the deadline, counts as
// one that draws on other files.
struct Judgement {
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  std::uint64_t bytesLookedAt = 0;  // input bytes read, and bytes copied for a closer look
  int deepestNesting = 0;           // of groups (RTF) or elements (XML) reached
  // Why the document converts cold, where the judgement says: for the run's account
  // (QJBCONV_VERBOSE) and a developer who asks (bench/why_cold.py), never for the run's
  // report. The first reason found stays.
  const char* coldBecause = nullptr;
};

// Notes `reason` as why the document is cold (unless one is noted already); false, the
// verdict, for the judgement to return.
inline bool cold(Judgement& judgement, const char* reason) {
  if (judgement.coldBecause == nullptr) judgement.coldBecause = reason;
  return false;
}

// The reasons the judges of every format give alike.
inline constexpr char kFieldReadsFiles[] =
    "a field reads another file or shows the document's place";
inline constexpr char kNotJudgedInTime[] = "it was not judged in time";
inline constexpr char kInstructionTooLong[] = "a field's instruction is too long";

// The most an XML parser of the judgement may hold at once.
inline constexpr std::uint64_t kMostParserMemory = 32u << 20;
// The deepest nesting of XML elements a document part may have; real ones stay far below.
inline constexpr int kDeepestElement = 256;
// The longest field instruction looked into; longer ones are not judged.
inline constexpr std::size_t kLongestInstruction = 64u << 10;
// Field instructions open at once (nested, or several in one group); more are not judged.
inline constexpr std::size_t kMostOpenFields = 4;
// The deadline is looked at once per this many bytes.
inline constexpr std::size_t kBytesBetweenLooks = 64u << 10;

// Whether a spare converts a document of these bytes as a run's own engine would: the
// spare reads nothing but its inbox, so a document that may draw files from beside it
// (pictures or text included by a field, linked objects or pictures, a data source) is
// converted cold. An attached template is not: the engine never opens it. RTF, Word and
// OpenDocument text packages (DOCX, ODT) and Word 97-2003 documents are looked into; anything else
// is converted cold.
[[nodiscard]] bool suitsASpare(std::string_view document, Judgement& judgement);
[[nodiscard]] bool suitsASpare(std::string_view document);

// Whether field instructions (lower case, as the document holds them run together) name a
// field that reads another file: INCLUDEPICTURE, INCLUDETEXT, INCLUDE, LINK, DDE,
// DDEAUTO, IMPORT or DATABASE, as a word of its own; or one that shows where the document
// is (FILENAME with its \p switch, whose path a spare would show as its inbox's; without
// it, the name alone is the same on a spare, whose copy keeps the document's name).
[[nodiscard]] bool namesAFieldThatReadsFilesOrItsPlace(std::string_view instructions);

}  // namespace qjbconv::engine

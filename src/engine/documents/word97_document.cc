#include "engine/documents/word97_document.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "engine/documents/compound_file.h"
#include "engine/documents/embedded_objects.h"
#include "engine/documents/password_protection.h"
#include "engine/documents/word97_data_stream.h"
#include "engine/documents/word97_drawings.h"
#include "engine/documents/word_binary.h"

namespace qjbconv::engine {
namespace {

using Clock = std::chrono::steady_clock;

// The places in the document's header (its FIB) that the judgement reads.
constexpr std::uint16_t kTableIsStreamOne = 0x0200;  // fWhichTblStm
constexpr std::size_t kFibBaseSize = 32;
// Pairs (offset, size) into the table stream, counted from the start of FibRgFcLcb97.
constexpr std::size_t kParagraphPages = 13;  // fcPlcfBtePapx: the paragraphs' formatting
constexpr std::size_t kPieceTable = 33;      // fcClx: where each piece of the text is
constexpr std::size_t kDrawings = 50;        // fcDggInfo: the drawings of the document
constexpr std::size_t kPairsNeeded = kDrawings + 1;

// Field marks in the text: a field's start, the end of its instruction, its end.
constexpr char16_t kFieldStart = 0x13;
constexpr char16_t kFieldSeparator = 0x14;
constexpr char16_t kFieldEnd = 0x15;

constexpr char kUnreadableText[] = "its piece table or text cannot be read";
constexpr char kUnreadableHeader[] = "its header cannot be read";

// The fields of the text, read one character at a time: each character goes into at most
// kMostOpenFields instructions of at most kLongestInstruction characters.
class FieldReader {
 public:
  explicit FieldReader(Judgement& judgement) : judgement_(judgement) {}

  // False when the text so far names a field that reads files, or cannot be judged.
  bool take(char16_t c) {
    if (c == kFieldStart) {
      if (open_.size() == kMostOpenFields) return cold(judgement_, "fields nested too deep");
      open_.push_back({});
      return true;
    }
    if (c == kFieldSeparator || c == kFieldEnd) {
      if (open_.empty()) return true;
      if (!judged(open_.back())) return cold(judgement_, kFieldReadsFiles);
      if (c == kFieldEnd) {
        open_.pop_back();
      } else {
        open_.back().reading = false;
      }
      return true;
    }
    // Letters as they are; anything else as a blank, which ends a field's name.
    const char folded = c < 0x80 ? asciiLower(static_cast<char>(c)) : ' ';
    for (auto& field : open_) {
      if (!field.reading) continue;
      if (field.instruction.size() == kLongestInstruction)
        return cold(judgement_, kInstructionTooLong);
      field.instruction += folded;
      ++judgement_.bytesLookedAt;
    }
    return true;
  }
  bool finish() {
    for (const auto& field : open_) {
      if (!judged(field)) return cold(judgement_, kFieldReadsFiles);
    }
    return true;
  }

 private:
  struct OpenField {
    std::string instruction;
    bool reading = true;
  };
  static bool judged(const OpenField& field) {
    return !field.reading || !namesAFieldThatReadsFilesOrItsPlace(field.instruction);
  }
  Judgement& judgement_;
  std::vector<OpenField> open_;
};

// The text of every piece, in the order of the piece table, through `fields`. The pieces
// may together claim no more characters than the text stream holds bytes.
bool readPieces(const StreamBytes& text, const StreamBytes& table, std::uint32_t at,
                std::uint32_t size, Judgement& judgement) {
  if (!table.holds(at, size)) return cold(judgement, kUnreadableText);
  // Formatting entries (1) before the piece table itself (2).
  std::uint64_t pos = at;
  const std::uint64_t end = std::uint64_t{at} + size;
  while (pos < end && table.u8(pos) == 1) {
    if (!table.holds(pos, 3)) return cold(judgement, kUnreadableText);
    pos += 3 + table.u16(pos + 1);
  }
  if (pos + 5 > end || table.u8(pos) != 2) return cold(judgement, kUnreadableText);
  const std::uint32_t plcSize = table.u32(pos + 1);
  const std::uint64_t plc = pos + 5;
  if (plc + plcSize > end || plcSize < 16 || (plcSize - 4) % 12 != 0)
    return cold(judgement, kUnreadableText);
  const std::size_t pieces = (plcSize - 4) / 12;
  const std::uint64_t descriptors = plc + 4 * (pieces + 1);
  FieldReader fields(judgement);
  std::uint64_t claimed = 0;
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::uint32_t first = table.u32(plc + 4 * i);
    const std::uint32_t last = table.u32(plc + 4 * (i + 1));
    if (last < first) return cold(judgement, kUnreadableText);
    const std::uint32_t count = last - first;
    claimed += count;
    if (claimed > text.size()) return cold(judgement, kUnreadableText);
    const std::uint32_t fc = table.u32(descriptors + 8 * i + 2);
    const bool compressed = (fc & 0x40000000u) != 0;
    const std::uint64_t start = compressed ? (fc & 0x3FFFFFFFu) / 2 : fc & 0x3FFFFFFFu;
    if (!text.holds(start, compressed ? count : std::uint64_t{count} * 2))
      return cold(judgement, kUnreadableText);
    for (std::uint32_t k = 0; k < count; ++k) {
      if (k % kBytesBetweenLooks == 0 && Clock::now() > judgement.deadline)
        return cold(judgement, kNotJudgedInTime);
      ++judgement.bytesLookedAt;
      const char16_t c = compressed ? text.u8(start + k) : text.u16(start + 2 * k);
      if (!fields.take(c)) return false;  // it noted why
    }
  }
  return fields.finish();
}

}  // namespace

bool word97DocumentDrawsOnlyOnItself(std::string_view document, Judgement& judgement) {
  const auto file = CompoundFile::read(document);
  if (!file) return cold(judgement, "its compound file cannot be read");
  // The engine finds a stream whatever the case of its name: two of one name leave open
  // which one it reads.
  for (const char* name : {"WordDocument", "0Table", "1Table", "Data", "ObjectPool", "Macros",
                           "EncryptionInfo", "EncryptedPackage"}) {
    if (file->entriesNamed(name) > 1) return cold(judgement, "two of its streams share a name");
  }
  if (saysItIsPasswordProtected(*file)) return cold(judgement, "it is encrypted");
  const auto word = file->stream("WordDocument", document.size());
  if (!word) return cold(judgement, "it has no WordDocument stream");
  const StreamBytes fib(*word);
  if (!fib.holds(0, kFibBaseSize + 2) || fib.u16(0) != kWord97Mark)
    return cold(judgement, "it is not of Word 97 or later");
  const bool streamOne = (fib.u16(kFibFlagsAt) & kTableIsStreamOne) != 0;
  // The header's variable parts: 16-bit words, 32-bit words, then the pairs.
  std::uint64_t at = kFibBaseSize;
  at += 2 + 2 * std::uint64_t{fib.u16(at)};
  if (!fib.holds(at, 2)) return cold(judgement, kUnreadableHeader);
  at += 2 + 4 * std::uint64_t{fib.u16(at)};
  if (!fib.holds(at, 2)) return cold(judgement, kUnreadableHeader);
  const std::uint16_t pairs = fib.u16(at);
  at += 2;
  if (pairs < kPairsNeeded || !fib.holds(at, 8 * std::uint64_t{pairs}))
    return cold(judgement, kUnreadableHeader);
  const auto pair = [&](std::size_t index) {
    return std::pair{fib.u32(at + 8 * index), fib.u32(at + 8 * index + 4)};
  };
  const auto tableStream = file->stream(streamOne ? "1Table" : "0Table", document.size());
  if (!tableStream) return cold(judgement, "it has no table stream");
  const StreamBytes table(*tableStream);
  judgement.bytesLookedAt += word->size() + tableStream->size();
  const auto [piecesAt, piecesSize] = pair(kPieceTable);
  if (!readPieces(fib, table, piecesAt, piecesSize, judgement)) return false;
  const auto [drawingsAt, drawingsSize] = pair(kDrawings);
  if (drawingsSize != 0 && !table.holds(drawingsAt, drawingsSize))
    return cold(judgement, kUnreadableDrawings);
  if (drawingsSize != 0 &&
      !officeArtContentLinksNothing(table, drawingsAt, std::uint64_t{drawingsAt} + drawingsSize,
                                    judgement))
    return false;
  if (!objectsDrawOnlyOnThemselves(file->storagesIn("ObjectPool"), judgement) ||
      !objectsDrawOnlyOnThemselves(file->storagesIn("Macros"), judgement))
    return false;
  if (!file->holds("Data")) return true;
  const auto data = file->stream("Data", document.size());
  if (!data) return cold(judgement, kUnreadableData);
  judgement.bytesLookedAt += data->size();
  const auto [pagesAt, pagesSize] = pair(kParagraphPages);
  const auto properties = propertyDataOf(fib, table, pagesAt, pagesSize, judgement);
  return dataStreamLinksNothing(StreamBytes(*data), properties, judgement);
}

}  // namespace qjbconv::engine

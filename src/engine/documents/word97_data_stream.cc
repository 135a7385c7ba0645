#include "engine/documents/word97_data_stream.h"

#include <chrono>

#include "engine/documents/word97_drawings.h"

namespace qjbconv::engine {
namespace {

constexpr std::size_t kPage = 512;  // a formatting page (FKP) of the WordDocument stream
constexpr std::uint32_t kPageNumberBits = 0x3FFFFF;
constexpr std::size_t kParagraphEntrySize = 13;  // BxPap: an offset and a height

// The properties (sprms) that keep their data in the Data stream, by their 32-bit offset.
constexpr std::uint16_t kTableProps = 0x646B;  // sprmPTableProps
constexpr std::uint16_t kHugePapx = 0x6646;    // sprmPHugePapx
// The properties whose operand says its own size in another way than a leading byte.
constexpr std::uint16_t kDefineTable = 0xD608;  // sprmTDefTable: a 16-bit size, plus one
constexpr std::uint16_t kChangeTabs = 0xC615;   // sprmPChgTabs: 255 for a size it counts
// The most bytes of property data one offset may point at (PrcData's cbGrpprl).
constexpr std::uint16_t kMostPropertyBytes = 0x3FA2;

// An inline picture's header (PICF) and what its mapping mode says the picture is.
constexpr std::uint16_t kPictureHeaderSize = 0x44;
constexpr std::uint16_t kPictureOfDrawings = 0x64;  // MM_SHAPE
constexpr std::uint16_t kPictureOfAFile = 0x66;     // MM_SHAPEFILE

// The size of the operand of `sprm` at `at` (its first byte), or 0 when it runs past `end`.
std::uint64_t operandSize(const StreamBytes& bytes, std::uint16_t sprm, std::uint64_t at,
                          std::uint64_t end) {
  if (at >= end) return 0;
  switch (sprm >> 13) {  // spra
    case 0:
    case 1:
      return 1;
    case 2:
    case 4:
    case 5:
      return 2;
    case 3:
      return 4;
    case 7:
      return 3;
    default:
      break;
  }
  if (sprm == kDefineTable) return at + 2 <= end ? std::uint64_t{bytes.u16(at)} + 1 : 0;
  if (sprm == kChangeTabs && bytes.u8(at) == 255) {
    // Tabs taken away (two 16-bit numbers each), then tabs added (three bytes each).
    const std::uint64_t removedAt = at + 1;
    if (removedAt >= end) return 0;
    const std::uint64_t addedAt = removedAt + 1 + 4 * std::uint64_t{bytes.u8(removedAt)};
    if (addedAt >= end) return 0;
    return addedAt + 1 + 3 * std::uint64_t{bytes.u8(addedAt)} - at;
  }
  return 1 + std::uint64_t{bytes.u8(at)};
}

// Notes the offsets of property data in the properties from `at` to `end`; false when
// they cannot be read.
bool noteOffsets(const StreamBytes& bytes, std::uint64_t at, std::uint64_t end,
                 PropertyData& found) {
  while (at + 2 <= end) {
    const std::uint16_t sprm = bytes.u16(at);
    const std::uint64_t size = operandSize(bytes, sprm, at + 2, end);
    if (size == 0 || at + 2 + size > end) return false;
    if ((sprm == kTableProps || sprm == kHugePapx) && size == 4) found.at.insert(bytes.u32(at + 2));
    at += 2 + size;
  }
  return true;
}

// The paragraphs' properties on one formatting page (PapxFkp): a count in its last byte,
// the text positions, then per paragraph an offset (in 16-bit words) to its properties.
bool notePage(const StreamBytes& word, std::uint64_t page, PropertyData& found) {
  if (!word.holds(page, kPage)) return false;
  const std::uint64_t count = word.u8(page + kPage - 1);
  const std::uint64_t entries = page + 4 * (count + 1);
  if (entries + kParagraphEntrySize * count > page + kPage - 1) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t offset = 2 * std::uint64_t{word.u8(entries + kParagraphEntrySize * i)};
    if (offset == 0) continue;  // a paragraph of no properties
    if (offset + 2 > kPage) return false;
    // A byte of the size in 16-bit words (one less, when it is not 0), then a style.
    std::uint64_t at = page + offset;
    std::uint64_t size = word.u8(at++);
    size = size != 0 ? 2 * size - 1 : 2 * std::uint64_t{word.u8(at++)};
    if (at + size > page + kPage || size < 2) return false;
    if (!noteOffsets(word, at + 2, at + size, found)) return false;
  }
  return true;
}

// Whether a picture's header starts at `at`: its size, then the header's own.
bool pictureStartsAt(const StreamBytes& data, std::uint64_t at) {
  if (!data.holds(at, kPictureHeaderSize)) return false;
  const std::uint32_t size = data.u32(at);
  return data.u16(at + 4) == kPictureHeaderSize && size >= kPictureHeaderSize &&
         data.holds(at, size);
}

}  // namespace

PropertyData propertyDataOf(const StreamBytes& word, const StreamBytes& table,
                            std::uint32_t binTableAt, std::uint32_t binTableSize,
                            Judgement& judgement) {
  PropertyData found;
  // Text positions (one more than the pages), then the pages' numbers. What cannot be
  // read leaves its property data unknown, and the Data stream that holds it cold.
  if (!table.holds(binTableAt, binTableSize) || binTableSize < 4 || (binTableSize - 4) % 8 != 0)
    return found;
  const std::uint64_t pages = (binTableSize - 4) / 8;
  const std::uint64_t numbers = binTableAt + 4 * (pages + 1);
  // Each page is read once, however often the table names it: the work stays within
  // the WordDocument stream's size.
  std::set<std::uint32_t> read;
  for (std::uint64_t i = 0; i < pages; ++i) {
    const std::uint32_t number = table.u32(numbers + 4 * i) & kPageNumberBits;
    if (!read.insert(number).second) continue;
    judgement.bytesLookedAt += kPage;
    if (!notePage(word, kPage * std::uint64_t{number}, found)) break;
  }
  return found;
}

bool dataStreamLinksNothing(const StreamBytes& data, const PropertyData& properties,
                            Judgement& judgement) {
  std::uint64_t at = 0, nextLook = 0;
  while (at < data.size()) {
    if (at >= nextLook) {
      if (std::chrono::steady_clock::now() > judgement.deadline)
        return cold(judgement, kNotJudgedInTime);
      nextLook = at + kBytesBetweenLooks;
    }
    if (properties.at.contains(static_cast<std::uint32_t>(at)) && data.holds(at, 2)) {
      const std::uint16_t size = data.u16(at);
      if (size > kMostPropertyBytes || !data.holds(at + 2, size))
        return cold(judgement, kUnreadableData);
      at += 2 + std::uint64_t{size};
    } else if (pictureStartsAt(data, at)) {
      const std::uint32_t size = data.u32(at);
      const std::uint16_t mapping = data.u16(at + 6);
      if (mapping == kPictureOfAFile) return cold(judgement, "an inline picture is a file's");
      if (mapping == kPictureOfDrawings &&
          !drawingsLinkNothing(data, at + kPictureHeaderSize, at + size, 1, judgement))
        return false;
      at += size;
    } else if (data.u8(at) == 0) {
      // Padding, up to the next byte of something, the next property data or picture.
      do {
        ++at;
      } while (at < data.size() && at < nextLook && data.u8(at) == 0 &&
               !properties.at.contains(static_cast<std::uint32_t>(at)) &&
               !pictureStartsAt(data, at));
    } else {
      return cold(judgement, kUnreadableData);
    }
  }
  return true;
}

}  // namespace qjbconv::engine

#include "engine/documents/word97_drawings.h"

#include <algorithm>
#include <iterator>

namespace qjbconv::engine {
namespace {

// Drawing records: a container's version, the property tables, and the properties that
// name a picture's file and say whether it is linked.
constexpr std::uint16_t kContainer = 0xF;
constexpr std::uint16_t kPropertyTables[] = {0xF00B, 0xF121, 0xF122};
constexpr std::uint16_t kLinkToFile = 0x08;  // msoblipflagLinkToFile
constexpr std::uint16_t kComplex = 0x8000;   // fComplex: the value is the length of its data
struct PictureProperties {
  std::uint16_t picture, name, flags;
};
constexpr PictureProperties kPictures[] = {{0x0104, 0x0105, 0x0106},   // pib, pibName, pibFlags
                                           {0x0186, 0x0187, 0x0188}};  // the fill's

}  // namespace

bool drawingsLinkNothing(const StreamBytes& records, std::uint64_t at, std::uint64_t end, int depth,
                         Judgement& judgement) {
  judgement.deepestNesting = std::max(judgement.deepestNesting, depth);
  if (depth > kDeepestDrawing) return cold(judgement, "drawings nested too deep");
  while (at + 8 <= end) {
    const std::uint16_t versionAndInstance = records.u16(at);
    const std::uint16_t type = records.u16(at + 2);
    const std::uint64_t body = at + 8;
    const std::uint64_t bodyEnd = body + records.u32(at + 4);
    if (bodyEnd > end) return cold(judgement, kUnreadableDrawings);
    if ((versionAndInstance & 0xF) == kContainer) {
      if (!drawingsLinkNothing(records, body, bodyEnd, depth + 1, judgement)) return false;
    } else if (std::find(std::begin(kPropertyTables), std::end(kPropertyTables), type) !=
               std::end(kPropertyTables)) {
      const std::uint64_t count = versionAndInstance >> 4;
      if (body + 6 * count > bodyEnd) return cold(judgement, kUnreadableDrawings);
      for (const auto& picture : kPictures) {
        bool holdsPicture = false, named = false;
        std::uint32_t flags = 0;
        for (std::uint64_t k = 0; k < count; ++k) {
          const std::uint16_t property = records.u16(body + 6 * k);
          const std::uint16_t id = property & 0x3FFF;
          const std::uint32_t value = records.u32(body + 6 * k + 2);
          if (id == picture.picture) holdsPicture = value != 0;
          // A name of no characters names no file (Word writes one for a plain fill).
          if (id == picture.name) named = (property & kComplex) == 0 || value != 0;
          if (id == picture.flags) flags = value;
        }
        if ((flags & kLinkToFile) != 0 || (named && !holdsPicture))
          return cold(judgement, "a drawing's picture is linked to a file");
      }
    }
    at = bodyEnd;
  }
  return true;
}

bool officeArtContentLinksNothing(const StreamBytes& table, std::uint64_t at, std::uint64_t end,
                                  Judgement& judgement) {
  const auto recordEnd = [&](std::uint64_t record) {
    return record + 8 + std::uint64_t{table.u32(record + 4)};
  };
  bool group = true;
  while (at < end) {
    if (!group && table.u8(at++) > 1) return cold(judgement, kUnreadableDrawings);
    if (at + 8 > end || recordEnd(at) > end) return cold(judgement, kUnreadableDrawings);
    if (!drawingsLinkNothing(table, at, recordEnd(at), 1, judgement)) return false;
    at = recordEnd(at);
    group = false;
  }
  return true;
}

}  // namespace qjbconv::engine

#pragma once

#include <cstdint>

#include "engine/documents/spare_suitability.h"
#include "engine/documents/word_binary.h"

namespace qjbconv::engine {

// The deepest drawing records nest; real documents stay far below it.
inline constexpr int kDeepestDrawing = 16;

// Whether the drawing records (OfficeArt) from `at` to `end` of `records` link no picture
// to a file: a picture whose flags say linked, or one that names a file and holds no
// picture of its own. Records at `depth`; the top level is 1.
[[nodiscard]] bool drawingsLinkNothing(const StreamBytes& records, std::uint64_t at,
                                       std::uint64_t end, int depth, Judgement& judgement);

// A Word document's drawings (OfficeArtContent) from `at` to `end` of its table stream:
// the drawing group's container, then for the main text and for the headers each a byte
// that says which (0 or 1) and one drawing's container.
[[nodiscard]] bool officeArtContentLinksNothing(const StreamBytes& table, std::uint64_t at,
                                                std::uint64_t end, Judgement& judgement);

inline constexpr char kUnreadableDrawings[] = "its drawings cannot be read";

}  // namespace qjbconv::engine

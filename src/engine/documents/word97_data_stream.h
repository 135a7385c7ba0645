#pragma once

#include <cstdint>
#include <set>

#include "engine/documents/spare_suitability.h"
#include "engine/documents/word_binary.h"

namespace qjbconv::engine {

// Where in the Data stream the paragraphs' formatting keeps properties of its own: the
// table properties (sprmPTableProps) and the properties too large for their page
// (sprmPHugePapx), each a size and that many bytes of properties, which name no file.
struct PropertyData {
  std::set<std::uint32_t> at;
};

// The property data that the paragraph formatting pages of `word` point at, as the
// table's bin table (at `binTableAt`, `binTableSize` bytes) lists those pages.
[[nodiscard]] PropertyData propertyDataOf(const StreamBytes& word, const StreamBytes& table,
                                          std::uint32_t binTableAt, std::uint32_t binTableSize,
                                          Judgement& judgement);

// Whether the Data stream links nothing: one block after another, each an inline picture
// (and the data of form fields and hyperlinks, which share its header), property data
// that the formatting points at, or a run of zero bytes (Word pads the stream with
// thousands). A picture whose header says it is a file's (MM_SHAPEFILE) is read from
// beside the document, and one made of drawing records (MM_SHAPE) is judged as the
// drawings are; anything else in the stream sends the document cold.
[[nodiscard]] bool dataStreamLinksNothing(const StreamBytes& data, const PropertyData& properties,
                                          Judgement& judgement);

inline constexpr char kUnreadableData[] =
    "its Data stream holds something other than pictures, property data and padding";

}  // namespace qjbconv::engine

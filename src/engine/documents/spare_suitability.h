#pragma once

#include <string_view>

namespace qjbconv::engine {

// Whether a spare converts a document of these bytes as a run's own engine would: the
// spare reads nothing but its inbox, so a document that may draw files from beside it
// (pictures or text included by a field, linked objects or pictures, an attached
// template, a data source) is converted cold. RTF, and Word and OpenDocument text
// packages (DOCX, ODT) are looked into; anything else is converted cold.
[[nodiscard]] bool suitsASpare(std::string_view document);

// Whether field instructions (lower case, as the document holds them run together) name a
// field that reads another file: INCLUDEPICTURE, INCLUDETEXT, INCLUDE, LINK, DDE,
// DDEAUTO, IMPORT or DATABASE, as a word of its own.
[[nodiscard]] bool namesAFieldThatReadsFiles(std::string_view instructions);

}  // namespace qjbconv::engine

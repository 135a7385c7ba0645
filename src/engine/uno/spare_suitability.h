#pragma once

#include <string_view>

namespace qjbconv::engine {

// Whether a spare converts a document of these bytes as a run's own engine would: the
// spare reads nothing but its inbox, so a document that may draw files from beside it
// (pictures or text included by a field, linked objects, an attached template) is
// converted cold. For now only RTF is looked into; anything else is converted cold.
[[nodiscard]] bool suitsASpare(std::string_view document);

}  // namespace qjbconv::engine

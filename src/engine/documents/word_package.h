#pragma once

#include <string_view>

#include "engine/documents/spare_suitability.h"

namespace qjbconv::engine {

// Whether a text document package (a ZIP of XML parts: DOCX, or ODT) draws nothing from
// other files: no relationship to a file outside it but hyperlinks, no part that names a
// file by a path or URL (a linked picture, a section or object from another file, a
// template, a data source), no field that includes or links another file, no document
// type declaration (whose entities may name files), and no embedded package or object
// that does any of these. Anything it cannot read whole within bounds (damaged,
// encrypted, too large, too many parts, too deeply nested, past the deadline) counts as
// drawing on other files.
[[nodiscard]] bool textPackageDrawsOnlyOnItself(std::string_view package, Judgement& judgement);

}  // namespace qjbconv::engine

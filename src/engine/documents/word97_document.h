#pragma once

#include <string_view>

#include "engine/documents/spare_suitability.h"

namespace qjbconv::engine {

// Whether a Word 97-2003 document (a compound file) draws nothing from other files: no
// field that reads another file or shows the document's place, in any of its texts (the
// main text, notes, headers, comments and text boxes, in 8-bit and 16-bit pieces alike),
// and no picture, of its drawings or in its text, linked to a file. Its streams are read
// whole once (at most the document's size each). Anything it cannot read within bounds (damaged,
// encrypted, an older Word's format, pieces that claim more text than the document holds,
// drawings nested too deep, past the deadline) counts as drawing on other files.
[[nodiscard]] bool word97DocumentDrawsOnlyOnItself(std::string_view document, Judgement& judgement);

}  // namespace qjbconv::engine

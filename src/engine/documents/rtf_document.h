#pragma once

#include <string_view>

#include "engine/documents/spare_suitability.h"

namespace qjbconv::engine {

// Whether an RTF document draws nothing from other files (see suitsASpare), judged in one
// pass within `judgement`'s bounds. Reads nothing but the bytes: no library of another
// format is needed.
[[nodiscard]] bool rtfDrawsOnlyOnItself(std::string_view document, Judgement& judgement);

}  // namespace qjbconv::engine

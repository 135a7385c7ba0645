#pragma once

#include <vector>

#include "engine/documents/compound_file.h"
#include "engine/documents/spare_suitability.h"

namespace qjbconv::engine {

// Objects of the older formats, each a compound file of its own: the embedded objects of
// a Word 97-2003 document (its ObjectPool) or of a DOCX (parts such as oleObject1.bin),
// and the macros of either (Macros, vbaProject.bin). One rule for both formats, from what
// the engine does with them: it shows an embedded object by the picture the document
// holds for it, and runs no macro, warm or cold; so only an object that links to a file
// (its "\1Ole" stream says so), at any depth, sends the document cold.
[[nodiscard]] bool objectDrawsOnlyOnItself(const CompoundFile& object, Judgement& judgement);
[[nodiscard]] bool objectsDrawOnlyOnThemselves(const std::vector<CompoundFile>& objects,
                                               Judgement& judgement);

// The deepest objects nest in objects; real documents hold one or two levels.
inline constexpr int kDeepestObject = 8;

}  // namespace qjbconv::engine

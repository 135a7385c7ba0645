#pragma once

#include "engine/uno/engine_session.h"

namespace qjbconv::engine {

// Loads and saves what runs load and save most (RTF, DOCX, DOC and ODT in; DOCX and PDF
// out) in the engine's scratch folder, so that the first real document is served by
// filters already loaded.
void warmUp(EngineSession& engine);

}  // namespace qjbconv::engine

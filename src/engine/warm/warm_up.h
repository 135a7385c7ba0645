#pragma once

#include <functional>

#include "engine/uno/engine_session.h"

namespace qjbconv::engine {

// Loads and saves what runs load and save most (RTF, DOCX, DOC and ODT in; DOCX, PDF, DOC
// and ODT out) in the engine's scratch folder, so that the first real document is served
// by filters already loaded. In steps, each a document loaded, saved and closed: the
// first serves the most common jobs (RTF in; DOCX, PDF and DOC out). After each step
// `enough` is asked whether to stop (a run has claimed the engine, say).
void warmUp(
    EngineSession& engine, const std::function<bool()>& enough = [] { return false; });

}  // namespace qjbconv::engine

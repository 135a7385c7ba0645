#pragma once

#include <memory>

#include "platform/automation.h"

namespace qjbconv::engine {

// Starts a private engine instance and returns the "Word.Application" object that it
// serves. Failure 429 when the engine cannot be found, started or reached.
[[nodiscard]] std::shared_ptr<AutomationObject> startWordApplication();

}  // namespace qjbconv::engine

namespace qjbconv::engine {

// Takes down every engine instance still running; for a process that ends at once.
void shutDownAllEngines() noexcept;

}  // namespace qjbconv::engine

#pragma once

#include <memory>

#include "platform/automation.h"

namespace qjbconv::engine {

class WarmPolicy;

// Starts a private engine instance and returns the "Word.Application" object that it
// serves, with `warm` (when given) offering engines started ahead of time. Failure 429
// when the engine cannot be found, started or reached.
[[nodiscard]] std::shared_ptr<AutomationObject> startWordApplication(
    std::shared_ptr<WarmPolicy> warm = nullptr);

}  // namespace qjbconv::engine

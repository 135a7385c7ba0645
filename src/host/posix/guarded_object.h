#pragma once

#include <memory>

#include "platform/automation.h"

namespace qjbconv::posix {

// `inner`, with every failure of its members arriving as a Failure: errors of the
// standard library (a file-system error, running out of memory, anything else) are
// turned into failure numbers here, so that none escapes the seam. Objects it returns
// are guarded the same way.
[[nodiscard]] std::shared_ptr<AutomationObject> guarded(std::shared_ptr<AutomationObject> inner);

}  // namespace qjbconv::posix

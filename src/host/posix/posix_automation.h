#pragma once

#include "platform/automation.h"

namespace qjbconv::posix {

// Automation on this host: "Word.Application" is served by a word-processing engine of
// our own choosing when one is installed; anything else cannot be created (429).
class PosixAutomation : public Automation {
 public:
  std::shared_ptr<AutomationObject> createObject(const std::u16string& programId) override;
};

}  // namespace qjbconv::posix

#pragma once

#include "platform/automation.h"

namespace qjbconv::windows {

// COM late binding: objects are created from their programmatic identifier and every
// member is reached by name through IDispatch.
class ComAutomation : public Automation {
 public:
  ComAutomation();
  ~ComAutomation() override;
  std::shared_ptr<AutomationObject> createObject(const std::u16string& programId) override;

 private:
  bool initialized_ = false;
};

}  // namespace qjbconv::windows

#pragma once

#include <memory>

#include "host/windows/busy_retry.h"
#include "platform/automation.h"

namespace qjbconv::windows {

// COM late binding: objects are created from their programmatic identifier and every
// member is reached by name through IDispatch. From the first object created, a call the
// server rejects because it is busy is tried again until the conversion's time limit.
class ComAutomation : public Automation {
 public:
  ComAutomation();
  ~ComAutomation() override;
  std::shared_ptr<AutomationObject> createObject(const std::u16string& programId) override;

 private:
  bool initialized_ = false;
  std::unique_ptr<BusyRetry> busyRetry_;
};

}  // namespace qjbconv::windows

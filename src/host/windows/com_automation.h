#pragma once

#include <memory>

#include "host/windows/com_thread.h"
#include "platform/automation.h"

namespace qjbconv::windows {

// COM late binding: objects are created from their programmatic identifier and every
// member is reached by name through IDispatch, on a thread of COM's own (ComThread). From
// the first object created, the conversion's time limit runs: a call the server rejects
// because it is busy is tried again until then, and one it does not answer by then fails
// with the limit's reason.
class ComAutomation : public Automation {
 public:
  ComAutomation();
  ~ComAutomation() override;
  std::shared_ptr<AutomationObject> createObject(const std::u16string& programId) override;

 private:
  std::shared_ptr<ComThread> thread_;
};

}  // namespace qjbconv::windows

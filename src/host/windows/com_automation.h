#pragma once

#include <memory>

#include "host/windows/com_thread.h"
#include "host/windows/server_process.h"
#include "platform/automation.h"

namespace qjbconv::windows {

// COM late binding: objects are created from their programmatic identifier and every
// member is reached by name through IDispatch, on a thread of COM's own (ComThread). From
// the first object created, the conversion's time limit runs: a call the server rejects
// because it is busy is tried again until then, and one it does not answer by then fails
// with the limit's reason, and the word processor's process, tied to the run from its
// start, is ended.
class ComAutomation : public Automation {
 public:
  ComAutomation();
  ~ComAutomation() override;
  std::shared_ptr<AutomationObject> createObject(const std::u16string& programId) override;

  // The run is ending: a word processor asked to quit is given a short while to end of
  // itself, and is ended after that; one never asked is ended now.
  void letServerEnd();

 private:
  std::shared_ptr<ComThread> thread_;
  std::shared_ptr<ServerProcess> server_;
};

}  // namespace qjbconv::windows

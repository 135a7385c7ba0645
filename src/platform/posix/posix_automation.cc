#include "platform/posix/posix_automation.h"

#include "platform/failure.h"

namespace qjbconv::posix {

std::shared_ptr<AutomationObject> PosixAutomation::createObject(const std::u16string&) {
  throw Failure(failures::kCannotCreateObject);
}

}  // namespace qjbconv::posix

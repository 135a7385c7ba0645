#include "platform/posix/posix_automation.h"

#include "base/failure.h"
#include "platform/posix/engine/word_application.h"

namespace qjbconv::posix {

std::shared_ptr<AutomationObject> PosixAutomation::createObject(const std::u16string& programId) {
  if (programId == u"Word.Application") return engine::startWordApplication();
  throw Failure(failures::kCannotCreateObject);
}

}  // namespace qjbconv::posix

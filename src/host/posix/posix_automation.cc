#include "host/posix/posix_automation.h"

#include "base/failure.h"
#include "engine/warm/warm_path.h"
#include "engine/word/word_application.h"
#include "host/posix/guarded_object.h"

namespace qjbconv::posix {

std::shared_ptr<AutomationObject> PosixAutomation::createObject(const std::u16string& programId) {
  if (programId == u"Word.Application") {
    try {
      return guarded(engine::startWordApplication(engine::warmPath()));
    } catch (const Failure&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw Failure(failures::kOutOfMemory);
    } catch (...) {
      throw Failure(failures::kCannotCreateObject);
    }
  }
  throw Failure(failures::kCannotCreateObject);
}

}  // namespace qjbconv::posix

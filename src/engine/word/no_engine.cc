// Built when no word-processing engine was found at configure time.
#include "base/failure.h"
#include "engine/word/word_application.h"

namespace qjbconv::engine {

std::shared_ptr<AutomationObject> startWordApplication(std::shared_ptr<WarmPolicy>) {
  throw Failure(failures::kCannotCreateObject);
}

}  // namespace qjbconv::engine

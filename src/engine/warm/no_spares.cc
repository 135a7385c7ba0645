// Built when no word-processing engine was found at configure time: no engine, no spares.
#include "engine/warm/warm_path.h"

namespace qjbconv::engine {

std::shared_ptr<WarmPolicy> warmPath() {
  return nullptr;
}

}  // namespace qjbconv::engine

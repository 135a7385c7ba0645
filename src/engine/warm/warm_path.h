#pragma once

#include <memory>

namespace qjbconv::engine {

class WarmPolicy;

// How this run's "Word.Application" uses warm spares: when QJBCONV_WARM is set, a
// document that suits a spare goes to one that is ready, and the application's end
// starts a keeper to prepare the next; otherwise each document converts cold and nothing
// of the spares' is touched. Either notes into the run's account which way it went.
[[nodiscard]] std::shared_ptr<WarmPolicy> warmPath();

}  // namespace qjbconv::engine

#pragma once

#include <memory>

namespace qjbconv::engine {

class WarmPolicy;

// How this run's "Word.Application" uses warm spares: when QJBCONV_WARM is set, a
// document that suits a spare goes to one that is ready, and the application's end
// starts a keeper to prepare the next; nothing (no spares) otherwise.
[[nodiscard]] std::shared_ptr<WarmPolicy> warmPath();

}  // namespace qjbconv::engine

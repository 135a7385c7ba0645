#pragma once

#include <memory>

#include "engine/zygote/zygote_link.h"

namespace qjbconv::engine {

// Starts the zygote of spares (qjbconv-zygote, beside this program) in a leased folder of
// its own in the temporary folder, which holds its copy of the user's profile and its
// children's scratch folders, and is removed once the zygote has ended. Failure 429 (of
// the kind not started) when there is no such program or no profile for it.
[[nodiscard]] std::unique_ptr<ZygoteLink> startKitZygote();

}  // namespace qjbconv::engine

#pragma once

#include <com/sun/star/uno/XComponentContext.hpp>

#include "engine/uno/installation.h"

namespace qjbconv::engine {

// Starts setting up this process's UNO environment on a thread of its own, so that it is
// ready, or nearly, when the first engine is reached; `localContext` waits for it.
void prepareLocalContext(const Installation& installation) noexcept;

// The UNO environment of this process, bootstrapped once from the engine's own settings
// and kept for the life of the process. Failure 429 when it cannot be set up.
[[nodiscard]] com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> localContext(
    const Installation& installation);

}  // namespace qjbconv::engine

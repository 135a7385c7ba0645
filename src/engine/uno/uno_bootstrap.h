#pragma once

#include <com/sun/star/uno/XComponentContext.hpp>

#include "engine/uno/installation.h"

namespace qjbconv::engine {

// Names the settings this process's UNO environment is set up from, once; some are
// environment variables, and setting one races every thread that reads the environment:
// a program whose threads may reach engines calls this before it starts any thread.
void nameLocalSettings(const Installation& installation) noexcept;

// Starts setting up this process's UNO environment on a thread of its own, so that it is
// ready, or nearly, when the first engine is reached; `localContext` waits for it.
void prepareLocalContext(const Installation& installation) noexcept;

// The UNO environment of this process, bootstrapped once from the engine's own settings
// and kept for the life of the process. Failure 429 when it cannot be set up.
[[nodiscard]] com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> localContext(
    const Installation& installation);

}  // namespace qjbconv::engine

#pragma once

// LibreOffice's own kit: pre-initialised once in the zygote, started in each child.
#include <com/sun/star/uno/XComponentContext.hpp>

#include <filesystem>
#include <string>

namespace qjbconv::engine {

// Loads the engine's libraries, configuration and fonts into this process, under the
// profile at `profile` (which must be $XDG_CONFIG_HOME/libreoffice/4: the kit reads its
// configuration there whatever profile it is given). Failure 429 when it cannot. The
// process has a helper thread for a moment after: see awaitOneThread.
void preinitKit(const std::string& installation, const std::filesystem::path& profile);
// Waits until this process runs one thread: a fork copies the calling thread alone, and
// would leave the child a lock another held. Failure 429 when that takes past a bound.
void awaitOneThread();

// Starts the pre-initialised engine in this process and returns its component context,
// set as a desktop engine of ours runs: out of the kit's mode for tiled rendering (which
// writes replacement pictures for embedded objects that a desktop engine does not), and
// with the process's locale as the system's (the kit sets en-US, and so Letter paper for
// documents that name none). Failure 429 when it does not start.
[[nodiscard]] com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> startKitEngine(
    const std::string& installation, const std::filesystem::path& profile);

}  // namespace qjbconv::engine

#pragma once

#include <memory>
#include <string>

#include "posix/system_log.h"

namespace qjbconv::engine {

// The argument a run gives the keeper it starts: the keeper then starts itself once more
// and ends at once, so that the run waits for that first process only and has no child
// left behind to reap, while the keeper goes on without it.
inline constexpr char kDetachArgument[] = "--detach";

// Where the keeper, and a run about its keeper, say what nobody watches: the system log
// under `tag`, or where that cannot be reached (a container, a system without a log
// daemon) a bounded keeper.log in the user's cache folder (docs/warm-spares.md).
[[nodiscard]] std::unique_ptr<posix::SystemLog> sparesLog(std::string tag);

// Starts the keeper of this user's spares when warm spares are on (one that runs already
// goes on alone): in a session of its own and the root folder, holding none of this
// process's descriptors, and no child of this process. When none can be started (no
// keeper program beside this one, a shelf that cannot be trusted), `log` says why.
void startKeeper(posix::SystemLog& log) noexcept;

// The same with the keeper's program at `program`, wherever this program is.
void startKeeperProgram(const std::string& program, posix::SystemLog& log) noexcept;

}  // namespace qjbconv::engine

#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <com/sun/star/connection/XConnection.hpp>

#include "posix/unique_fd.h"

namespace qjbconv::engine {

// Where an engine answers, and who must be answering there.
struct EnginePipe {
  std::filesystem::path folder;  // where its runtime made the pipe's socket
  std::string name;
  pid_t process = -1;  // the engine's process; -1 while it has none
};

// Connects to the engine's pipe. A descriptor of the connection once the engine listens
// there; nothing while nobody does yet. Failure 429 when anybody but the engine's own
// process, of this user, listens there: nothing is sent to it. The attempt itself ends by
// `deadline` (a listener that never accepts holds no run).
[[nodiscard]] std::optional<posix::UniqueFd> connectToEngine(
    const EnginePipe& pipe, std::chrono::steady_clock::time_point deadline);

// A UNO connection over `socket`: each read and write waits at most until `deadline`,
// then fails, so whatever is on the other side, no call outlives it.
[[nodiscard]] css::uno::Reference<css::connection::XConnection> boundedConnection(
    posix::UniqueFd socket, std::chrono::steady_clock::time_point deadline);

}  // namespace qjbconv::engine

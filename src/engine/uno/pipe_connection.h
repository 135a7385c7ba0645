#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <com/sun/star/connection/XConnection.hpp>

#include "engine/process/movable_deadline.h"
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
// process, of this user, listens there: nothing is sent to it. The attempt never waits (a
// listener that never accepts holds no run: a full backlog refuses at once).
[[nodiscard]] std::optional<posix::UniqueFd> connectToEngine(const EnginePipe& pipe);

// The longest message a connection takes from an engine. What a conversion exchanges is
// names, properties and file addresses (documents travel as files), a few KiB at most;
// a longer message comes from an engine that is not itself, and is not read.
inline constexpr std::int32_t kLongestEngineMessage = 16 << 20;

// What a connection refused of its engine, for the session to report: the length of a
// message longer than kLongestEngineMessage (0 while there was none).
struct RefusedMessage {
  std::atomic<std::int64_t> length{0};
};

// A UNO connection over `socket`: each read and write waits at most until `deadline`,
// then fails, so whatever is on the other side, no call outlives it. A message longer
// than kLongestEngineMessage fails the read and is noted in `refused`.
[[nodiscard]] css::uno::Reference<css::connection::XConnection> boundedConnection(
    posix::UniqueFd socket, std::shared_ptr<const MovableDeadline> deadline,
    std::shared_ptr<RefusedMessage> refused);

}  // namespace qjbconv::engine

#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "engine/process/limits.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {

// What a keeper tells the run that claims its spare: the pipe its engine answers on (its
// name, the folder of its socket, the engine's process that must be listening there), the
// keeper's private folder the engine writes into, the limits the keeper holds it to and
// the locale and time zone it runs in.
struct SpareDetails {
  std::string pipeName;
  std::filesystem::path pipeFolder;
  pid_t enginePid = -1;
  std::filesystem::path scratch;
  EngineLimits limits;
  // How the engine writes dates, times and numbers (see posix::localeAndZone): a run
  // whose own differ converts cold.
  std::string localeAndZone;
};

// The folder of the keeper's scratch folder where a run puts the copy of its document.
inline constexpr char kInbox[] = "inbox";

// One "name=value" per line, every path and text in hex, so that any byte of it reads back
// as it was; a run reads back what a keeper wrote.
[[nodiscard]] std::string encodeDetails(const SpareDetails& details);
// Nothing when a field is missing, empty or not of its kind.
[[nodiscard]] std::optional<SpareDetails> decodeDetails(std::string_view text);

// Why a keeper ended the engine of the run's spare (a limit reached), as one line:
// the kind of end and the reason people read (in hex, as above).
[[nodiscard]] std::string encodeEnd(const Failure& end);
// The failure the run reports for that line (440, of the kind told); nothing for a line
// that is not one.
[[nodiscard]] std::optional<Failure> decodeEnd(std::string_view line);

// A spare engine claimed for this run: started and warmed by its keeper, reached over its
// pipe, writing into its keeper's private folder, held to its limits by the keeper, and
// ended by the keeper as soon as `claim` (the connection to it) closes.
struct ClaimedEngine {
  SpareDetails details;
  posix::UniqueFd claim;
};

}  // namespace qjbconv::engine

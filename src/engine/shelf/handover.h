#pragma once

#include <sys/types.h>

#include <cstdint>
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

// What a run asks the keeper of its spare, over the claim's connection: the keeper's
// engine converts the run's one document for it, the run holding the output's staged file
// (sent with a save) and naming it.
struct ServedRequest {
  enum class Kind { kOpen, kSave };
  Kind kind = Kind::kOpen;
  std::filesystem::path input;     // open: the document's copy in the inbox
  std::u16string password;         // open
  std::filesystem::path original;  // open: the document's own place, for its links
  std::filesystem::path output;    // save: where the output is named, for its links
  std::int32_t code = 0;           // save: Word's format code
};
// As details are: every path and text in hex.
[[nodiscard]] std::string encodeRequest(const ServedRequest& request);
// Nothing when a field is missing or not of its kind.
[[nodiscard]] std::optional<ServedRequest> decodeRequest(std::string_view text);

// The keeper's answer to a request, or why it ended the engine (a limit reached) before
// it was asked: nothing when the request was done, else the failure as it happened (its
// number, kind of end and words).
struct ServedAnswer {
  std::optional<Failure> failure;
};
[[nodiscard]] std::string encodeAnswer(const ServedAnswer& answer);
// Nothing for text that is not an answer.
[[nodiscard]] std::optional<ServedAnswer> decodeAnswer(std::string_view text);

// A spare engine claimed for this run: started and warmed by its keeper, reached over its
// pipe, writing into its keeper's private folder, held to its limits by the keeper, and
// ended by the keeper as soon as `claim` (the connection to it) closes.
struct ClaimedEngine {
  SpareDetails details;
  posix::UniqueFd claim;
};

}  // namespace qjbconv::engine

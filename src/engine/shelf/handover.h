#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "engine/process/limits.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {

// What a keeper tells the run that claims its spare: what the run compares with what its
// own engine would be, to tell whether the spare would convert as that engine would. The
// run reaches the engine only through the keeper's requests, so nothing of the engine's
// own (its pipe, process or folders) is handed to whoever claims it.
struct SpareDetails {
  // The limits the keeper holds the engine to: a run whose own differ converts cold.
  EngineLimits limits;
  // How the engine writes dates, times and numbers (see posix::localeAndZone): a run
  // whose own differ converts cold.
  std::string localeAndZone;
};

// The folder of the keeper's scratch folder where the keeper puts its copy of the document
// a run sends it, the only folder of documents its engine reads.
inline constexpr char kInbox[] = "inbox";

// One "name=value" per line, every text in hex, so that any byte of it reads back as it
// was; a run reads back what a keeper wrote.
[[nodiscard]] std::string encodeDetails(const SpareDetails& details);
// Nothing when a limit is missing or not of its kind, or the locale is not hex.
[[nodiscard]] std::optional<SpareDetails> decodeDetails(std::string_view text);

// What a run asks the keeper of its spare, over the claim's connection: the keeper's
// engine converts the run's one document for it. An open is sent with the document's
// bytes, the very ones the run's judge read, sealed in a memory file (see
// sealed_document.h); a save with the output's staged file, which the run holds and names.
struct ServedRequest {
  enum class Kind { kOpen, kSave };
  Kind kind = Kind::kOpen;
  std::string name;                // open: the document's own file name, for its copy
  std::u16string password;         // open
  std::filesystem::path original;  // open: the document's own place, for its links
  std::filesystem::path output;    // save: where the output is named, for its links
  std::int32_t code = 0;           // save: Word's format code
  std::string pdf;                 // save: a PDF's settings, as the engine's PdfExport text
};
// As details are: every path and text in hex. A name is read back whatever it holds: the
// keeper judges it before it names a file so.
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

// A spare engine claimed for this run: started and warmed by its keeper, which converts
// with it on the run's requests over `claim`, holds it to its limits, and ends it as soon
// as `claim` closes.
struct ClaimedEngine {
  SpareDetails details;
  posix::UniqueFd claim;
};

}  // namespace qjbconv::engine

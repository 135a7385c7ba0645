#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/process/spare_suitability.h"
#include "engine/uno/engine_session.h"

namespace qjbconv::engine {

// Warm spares, when QJBCONV_WARM gives a number of seconds: a run leaves behind a keeper
// (a program of its own, detached from the run) that starts an engine as a run's engine
// is started, with a private inbox as the only folder of documents it may read, warms it
// by loading and saving documents of its own, and offers it on the user's shelf for that
// many seconds. The next run of the user claims it, puts its input into the inbox and
// converts there; the keeper ends that engine when the run lets it go (or ends, however
// it ends) and prepares the next spare. One engine serves one real document.

// How long a spare waits to be claimed; nothing when warm spares are off.
[[nodiscard]] std::optional<std::chrono::seconds> warmSeconds();

// A spare claimed for one document: its engine, and the document's copy in its inbox.
struct WarmStart {
  ClaimedEngine engine;
  std::filesystem::path input;
};

// Claims a spare of this user held to the limits this run's own engine would have, and
// puts a copy of `input` into its inbox (the bytes that were judged, read once); nothing
// when warm spares are off, `input` does not suit a spare or none is ready (the run then
// converts cold, as without spares).
[[nodiscard]] std::optional<WarmStart> claimSpareFor(const std::filesystem::path& input);
// The same for a document already judged to suit a spare: its bytes, and the file name
// its copy is given.
[[nodiscard]] std::optional<WarmStart> claimSpareForJudged(const std::filesystem::path& name,
                                                           const std::string& document);

// Starts the keeper of this user's spares when warm spares are on (one that runs already
// goes on alone): in a session of its own and the root folder, holding none of this
// process's descriptors, and without this process waiting for it.
void startKeeper() noexcept;

// Marks this process as a run of the user's that converts now (when warm spares are on),
// until it ends: a keeper prepares no spare while runs come one after another.
void noteRunInProgress() noexcept;

// The keeper's work: prepares and offers spares one after another, each once no run has
// converted for a moment, until one is not claimed in time (or runs never stop for that
// long); returns its exit status.
int keepSpares();

}  // namespace qjbconv::engine

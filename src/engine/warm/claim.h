#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/shelf/handover.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {

// A spare claimed for one document: its engine, and the document the run sends its keeper
// with the open (the bytes that were judged, sealed, and the document's own file name).
struct WarmStart {
  ClaimedEngine engine;
  posix::UniqueFd document;
  std::string name;
};

// Claims a spare of this user held to the limits this run's own engine would have, for the
// document `input` (read once into a sealed memory file, which is judged and then sent);
// nothing when warm spares are off, `input` does not suit a spare or none is ready (the
// run then converts cold, as without spares). Reading, judging, claiming and the keeper's
// handover together end by the warm attempt's bound (2 s), and never after `deadline`.
[[nodiscard]] std::optional<WarmStart> claimSpareFor(
    const std::filesystem::path& input, std::chrono::steady_clock::time_point deadline);
// The same for a document already judged to suit a spare: `document` (as sealedCopyOf or
// sealedDocument makes it), and its own file name `name`; no keeper is asked after
// `deadline`.
[[nodiscard]] std::optional<WarmStart> claimSpareForJudged(
    std::string name, posix::UniqueFd document, std::chrono::steady_clock::time_point deadline);

// Marks this process as a run of the user's that converts now (when warm spares are on),
// until it ends: a keeper prepares spares only on cores that runs leave free.
void noteRunInProgress() noexcept;

}  // namespace qjbconv::engine

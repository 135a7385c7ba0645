#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/shelf/handover.h"

namespace qjbconv::engine {

// A spare claimed for one document: its engine, and the document's copy in its inbox.
struct WarmStart {
  ClaimedEngine engine;
  std::filesystem::path input;
};

// Claims a spare of this user held to the limits this run's own engine would have, and
// puts a copy of `input` into its inbox (the bytes that were judged, read once); nothing
// when warm spares are off, `input` does not suit a spare or none is ready (the run then
// converts cold, as without spares).
// Nothing of it lasts past `deadline`.
[[nodiscard]] std::optional<WarmStart> claimSpareFor(
    const std::filesystem::path& input, std::chrono::steady_clock::time_point deadline);
// The same for a document already judged to suit a spare: its bytes, and the file name
// its copy is given; no keeper is asked after `deadline`.
[[nodiscard]] std::optional<WarmStart> claimSpareForJudged(
    const std::filesystem::path& name, const std::string& document,
    std::chrono::steady_clock::time_point deadline);

// Marks this process as a run of the user's that converts now (when warm spares are on),
// until it ends: a keeper prepares spares only on cores that runs leave free.
void noteRunInProgress() noexcept;

}  // namespace qjbconv::engine

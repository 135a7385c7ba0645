#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/shelf/shelf.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {

// How long a spare waits to be claimed (QJBCONV_WARM, whole seconds); nothing when warm
// spares are off.
[[nodiscard]] std::optional<std::chrono::seconds> warmSeconds();

// The user's shelf in the user's cache folder. The shelf checks itself and everything in
// it; of the cache folder around it only the folder itself counts (the profiles in it are
// checked by the runs that use them). Nothing when either cannot be trusted, and then
// `refusal` (when given) says why.
[[nodiscard]] std::optional<SpareShelf> userShelf(std::string* refusal = nullptr);

// How many spares wait at once (QJBCONV_WARM_SPARES): a positive whole number, at most
// kMostSpares; 1 when it gives none.
inline constexpr int kMostSpares = 16;
[[nodiscard]] int sparesToKeep();

// A run that converts holds a place of its own in the shelf's runs lock for as long as
// it lives (the descriptor returned); nothing when it cannot, or when more runs than are
// counted convert at once.
[[nodiscard]] posix::UniqueFd holdARunsPlace(const SpareShelf& shelf);
// The shelf's runs lock, opened (made when missing) to be looked at: each run opens it to
// take its place and closes it as it ends, which a watch of the file sees.
[[nodiscard]] posix::UniqueFd openRunsLock(const SpareShelf& shelf);
// How many runs of the user convert now (the places held, as far as they are counted),
// looked at through `runsLock`, which holds no place itself.
[[nodiscard]] int runsInProgress(int runsLock);

// The save formats of the user's latest runs (Word's codes, oldest first, at most
// kRememberedSaves), kept on the shelf: a spare prepares those first. A format is
// remembered as a run saves in it; what is not a format code is never read back. Neither
// waits for the file: while another process holds it, nothing is remembered or read.
inline constexpr std::size_t kRememberedSaves = 8;
void rememberSaveFormat(const SpareShelf& shelf, std::int32_t code);
[[nodiscard]] std::vector<std::int32_t> recentSaveFormats(const SpareShelf& shelf);

// The lock a keeper holds on the shelf as long as it runs: one keeper per user.
[[nodiscard]] posix::UniqueFd openKeeperLock(const SpareShelf& shelf);

// Whether a keeper holds the shelf.
[[nodiscard]] bool keeperRuns(const SpareShelf& shelf);

}  // namespace qjbconv::engine

#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "engine/warm/shelf.h"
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

// Runs that convert hold the shelf's runs lock shared; a keeper takes it exclusively to
// learn that none does.
[[nodiscard]] posix::UniqueFd openRunsLock(const SpareShelf& shelf);

// The lock a keeper holds on the shelf as long as it runs: one keeper per user.
[[nodiscard]] posix::UniqueFd openKeeperLock(const SpareShelf& shelf);

// Whether a keeper holds the shelf.
[[nodiscard]] bool keeperRuns(const SpareShelf& shelf);

}  // namespace qjbconv::engine

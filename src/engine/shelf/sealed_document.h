#pragma once

#include <fcntl.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "posix/unique_fd.h"

namespace qjbconv::engine {

// A warm run's document on its way to the keeper of its spare: the run reads it once into
// a memory file and seals it against any change before its judge reads it, then sends that
// same file with its open request, so that the bytes the spare converts are exactly the
// bytes judged, however the original changes meanwhile. The run writes nothing into the
// keeper's folders: the keeper makes its own copy in its inbox, for its engine to open.

// The seals a document travels under: no write, no change of size, no further change of
// its seals.
inline constexpr int kDocumentSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// The largest document a spare is worth it for (what the run reads and the keeper takes).
inline constexpr std::uintmax_t kLargestWarmDocument = 64u << 20;
// The longest file name a document's copy may be given (the file system's own bound).
inline constexpr std::size_t kLongestDocumentName = 255;

// The run's side: the regular file at `input` read into a sealed memory file, positioned
// at its start. Nothing when it is not a regular file, is larger than
// kLargestWarmDocument, cannot be read, or is not read whole by `deadline` (it is read
// in parts, each of which a local file gives at once).
[[nodiscard]] std::optional<posix::UniqueFd> sealedCopyOf(
    const std::filesystem::path& input, std::chrono::steady_clock::time_point deadline);
// `bytes` in a sealed memory file, as sealedCopyOf makes one; nothing when none is made.
[[nodiscard]] std::optional<posix::UniqueFd> sealedDocument(std::string_view bytes);

// The keeper's side: copies the document `sealed` (a descriptor the run sent) into a new
// folder of its own in `inbox`, under `name`, the document's own file name (the engine
// tells a type from name and bytes), and returns the copy's path. Refused before anything
// is made: no descriptor, or one that is not a memory file under kDocumentSeals (a
// regular file the run could change while it is copied) or is larger than
// kLargestWarmDocument (failure 5); a name that is not a plain file name (empty, "." or
// "..", holding '/' or a zero byte, longer than kLongestDocumentName; failure 52); a second
// document, when the inbox holds one already (failure 5). A copy the system refuses is the
// system's failure, and leaves nothing behind.
[[nodiscard]] std::filesystem::path copyIntoInbox(const std::filesystem::path& inbox,
                                                  std::string_view name, int sealed);

}  // namespace qjbconv::engine

#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "posix/unique_fd.h"

namespace qjbconv::engine {

// A folder of ours that a live run holds: made with mode 0700 under a name nobody can
// guess, tracked so that a stop removes it, and locked through a lease file inside for
// as long as it is held, which tells a later run that such a folder without a lock was
// left by a run that was killed (see removeAbandonedFolders). Released, it is removed
// with what it holds.
class LeasedFolder {
 public:
  // Makes `prefix` followed by six random characters in `parent`. `what` names the
  // parent in a failure ("the temporary folder"): failure 429 with the path and the
  // system's reason when it cannot be made or leased.
  LeasedFolder(const std::filesystem::path& parent, std::string_view prefix,
               std::u16string_view what);
  ~LeasedFolder() { release(); }
  LeasedFolder(const LeasedFolder&) = delete;
  LeasedFolder& operator=(const LeasedFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // Removes the folder with what it holds and ends the lease; safe from an exit handler
  // and more than once.
  void release() noexcept;

 private:
  std::filesystem::path path_;
  posix::UniqueFd lease_;
};

// The temporary folder of this process: $TMPDIR when it is an absolute name, else /tmp.
[[nodiscard]] std::filesystem::path temporaryRoot();

// A private folder of one engine in the temporary folder: its own temporary folder, and
// where its outputs are written before they are moved into place.
inline constexpr char kScratchPrefix[] = "qjbconv-scratch-";

// Removes the folders in `parent` whose names begin with one of `prefixes` and that are
// abandoned (see isAbandoned), each after `beforeRemoving` has seen it (for what a killed
// run made elsewhere that only the folder's content names). Never fails.
void removeAbandonedFolders(
    const std::filesystem::path& parent, std::initializer_list<std::string_view> prefixes,
    const std::function<void(const std::filesystem::path&)>& beforeRemoving = {}) noexcept;

// Whether a file last changed long enough ago that no run can still be starting with it.
[[nodiscard]] bool olderThanAStart(const struct stat& info);

// Whether `folder` is a real folder of this user (not a link), old enough (see
// olderThanAStart), whose lease nobody holds: one a killed run left behind.
[[nodiscard]] bool isAbandoned(const std::filesystem::path& folder);

}  // namespace qjbconv::engine

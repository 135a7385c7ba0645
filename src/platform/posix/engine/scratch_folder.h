#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace qjbconv::engine {

// A private folder of one engine session in the system's temporary folder (mode 0700):
// the engine's own temporary folder, and where outputs are written before they are moved
// into place, so that nothing of the engine's own reaches the output's folder. While the
// session lives it holds a lock on a lease file inside, which tells a later run that a
// folder without a lock was left by a run that was killed. Failure 429 when it cannot be
// made.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int leaseFd_ = -1;
};

// Removes the scratch folders of this user that no live run holds. Never fails.
void removeAbandonedScratchFolders() noexcept;

// Removes the folders in `parent` whose names begin with one of `prefixes` and that are
// abandoned (see isAbandoned). Never fails.
void removeAbandonedFolders(const std::filesystem::path& parent,
                            std::initializer_list<std::string_view> prefixes) noexcept;

// Opens `folder`/.lease and locks it without waiting: the descriptor, or -1 when another
// process holds it (or it cannot be opened).
[[nodiscard]] int takeLease(const std::filesystem::path& folder);

// Whether a file last changed long enough ago that no run can still be starting with it.
[[nodiscard]] bool olderThanAStart(const struct stat& info);

// Whether `folder` is a real folder of ours (not a link) whose lease nobody holds, which
// makes it one a killed run left behind.
[[nodiscard]] bool isAbandoned(const std::filesystem::path& folder);

}  // namespace qjbconv::engine

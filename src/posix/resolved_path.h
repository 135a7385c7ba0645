#pragma once

#include <string>

#include "posix/unique_fd.h"

namespace qjbconv::posix {

// `path` resolved once, the way the system resolves it: its folder through the file system
// (links followed, ".." the parent of the folder it follows, never text removed), its last
// component kept as written, so that a link there is judged and replaced as a link. The
// folder is opened then and held until the process ends: what is later removed, staged or
// renamed in it happens in the folder that was checked, whatever its name leads to by
// then. A path whose folder cannot be opened comes back as written (the steps that use it
// fail with the system's reason).
[[nodiscard]] std::string resolvePath(const std::string& path);

// The descriptor held for a folder that `resolvePath` resolved to `folder`, or -1.
[[nodiscard]] int heldFolder(const std::string& folder);

// A descriptor of `folder` to work in: the one held for it, else one opened now and kept
// by `opened`; -1 (with errno set) when it cannot be opened.
[[nodiscard]] int heldOrOpenedFolder(const std::string& folder, UniqueFd& opened);

// The folder part and the last component of a path ("." for a name without a folder).
struct FolderAndLeaf {
  std::string folder;
  std::string leaf;
};
[[nodiscard]] FolderAndLeaf splitPath(const std::string& path);

}  // namespace qjbconv::posix

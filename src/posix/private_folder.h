#pragma once

#include <filesystem>

#include "posix/unique_fd.h"

namespace qjbconv::posix {

// How private a folder of the user's must be.
enum class Privacy {
  kOnlyTheUser,          // mode 0700: nobody else may use it
  kNotWritableByOthers,  // nobody else may put anything into it
};

// The folder at `path` opened as it is (O_PATH), never through a link in its last
// component; an empty descriptor when it is none.
[[nodiscard]] UniqueFd openFolderItself(const std::filesystem::path& path);

// Whether `folder` (a descriptor; O_PATH will do) is a real folder of this user's own,
// private as asked.
[[nodiscard]] bool isUsersOwnFolder(int folder, Privacy privacy);

// Whether nobody but this user and root can put anything into `folder`, or rename or
// replace it or anything on its way from the root: it and each folder above it (walked
// through "..", so that a link in its path counts for what it leads to) belong to root or
// to this user, and nobody else may write to them, unless such a folder is root's and
// sticky (as /tmp is, where nobody may rename another's entry).
[[nodiscard]] bool isTrustedWithWhatIsAbove(int folder);

// Whether everything in `folder` and below is this user's own and no link, and every
// folder in it not writable by others: nothing anybody else could have put there.
[[nodiscard]] bool holdsOnlyUsersOwn(int folder);

}  // namespace qjbconv::posix

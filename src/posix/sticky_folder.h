#pragma once

#include <optional>
#include <string>

#include "base/failure.h"

namespace qjbconv::posix {

// Why replacing `leaf` in the folder `folder` (a descriptor) failed with `error`, when the
// sticky folder's rule is why: the folder is sticky and the file belongs neither to this
// process's user nor to the folder's owner. Renaming over such a file is refused (EPERM)
// to all but the superuser, and Linux's fs.protected_regular refuses to open one for
// writing (EACCES) in a sticky folder others may write to, even to the superuser. Nothing
// for any other error or file. `path` names the file in the failure (75).
[[nodiscard]] std::optional<Failure> stickyFolderRefusal(int error, int folder,
                                                         const std::string& leaf,
                                                         const std::string& path);

}  // namespace qjbconv::posix

#pragma once

#include <string>

#include "base/variant.h"
#include "platform/file_system.h"

namespace qjbconv::files {

// True when a plain file matches `name` (and, with `nonEmpty`, is longer than 0 bytes).
// Never fails. `uncHostUnreachable` is the caller's memory of a network host written as
// a numeric address that answered failure 52: while it is set, names of that form are
// answered false without touching the file system; a probe of any other non-empty name
// not ending in "\" clears it.
[[nodiscard]] bool probeFile(FileSystem& files, bool& uncHostUnreachable,
                             const std::u16string& name, bool nonEmpty);

// True for "\\" followed by three digits, a dot and two digits, then anything.
[[nodiscard]] bool isNumericAddressNetworkName(const std::u16string& name);

// Deletes the files that the text form of `name` matches (wildcards allowed); empty text,
// null, objects and every failure are ignored.
void removeFilesQuietly(FileSystem& files, const Variant& name);

}  // namespace qjbconv::files

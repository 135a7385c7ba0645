#pragma once

#include <string>

#include "platform/file_system.h"

namespace qjbconv::files {

// The folder part of a path: up to and including its last "\"; in a path without "\",
// up to and including its first ":"; otherwise empty. "/" is an ordinary character.
[[nodiscard]] std::u16string folderPart(const std::u16string& path);

// The bare name of a path, without its extension when that is ".VLX" and one or two
// digits, ".VLX_" and at most one character, ".PW381", ".716" or any dot and three
// characters (letter case aside). Empty when the path ends with its folder part.
[[nodiscard]] std::u16string bareName(const std::u16string& path);

// Makes sure that "Temp" under the current working folder exists and takes a new file,
// by creating and removing "Temp\DUMMY.WMF" (creating "Temp" once if that fails).
// "Temp\" when it does, empty when the folder cannot be used.
[[nodiscard]] std::u16string prepareWorkingFolder(FileSystem& files);

}  // namespace qjbconv::files

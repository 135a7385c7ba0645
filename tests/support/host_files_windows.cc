#include <windows.h>

#include "support/host_files.h"

namespace qjbconv::testing {

bool hostEndsLinesAtLineFeed() {
  return false;
}

void markHidden(const std::filesystem::path& file) {
  ::SetFileAttributesW(file.c_str(), ::GetFileAttributesW(file.c_str()) | FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace qjbconv::testing

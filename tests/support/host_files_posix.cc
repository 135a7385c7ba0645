#include "support/host_files.h"

namespace qjbconv::testing {

void markHidden(const std::filesystem::path&) {}  // a leading "." is what hides it

bool hostEndsLinesAtLineFeed() {
  return true;
}

}  // namespace qjbconv::testing

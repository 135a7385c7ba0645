#include "engine/uno/run_warning.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace qjbconv::engine {

void warnOnce(const std::string& warning) {
  static std::mutex mutex;
  static std::set<std::string> given;
  std::lock_guard lock(mutex);
  if (!given.insert(warning).second) return;
  std::fprintf(stderr, "qjbconv: warning: %s\n", warning.c_str());
  std::fflush(stderr);
}

}  // namespace qjbconv::engine

#include "base/warning.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

namespace qjbconv {
namespace {

void writeToStandardError(const std::string& line) {
  std::fprintf(stderr, "qjbconv: %s\n", line.c_str());
  std::fflush(stderr);
}

std::atomic<WarningWriter> writer{&writeToStandardError};

}  // namespace

void setWarningWriter(WarningWriter write) {
  writer.store(write ? write : &writeToStandardError);
}

void warnOnce(const std::string& warning) {
  static std::mutex mutex;
  static std::set<std::string> given;
  std::lock_guard lock(mutex);
  if (!given.insert(warning).second) return;
  writer.load()("warning: " + warning);
}

}  // namespace qjbconv

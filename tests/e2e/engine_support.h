#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/converter.h"
#include "support/eventually.h"
#include "support/package_parts.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace qjbconv {

// A real run's world: a converter of its own and a folder of documents.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(document("tables.docx")))
        << "the test documents are missing from " << document("");
  }
  Converter converter;
  testing::TempFolder docs;
};

// The pipes of the engines whose scratch folders are in `temp`: the sockets they made
// there (each engine its connection's and its single-instance pipe, once it is up).
inline std::vector<std::filesystem::path> pipesIn(const std::filesystem::path& temp) {
  namespace fs = std::filesystem;
  std::vector<fs::path> pipes;
  std::error_code error;
  for (fs::recursive_directory_iterator it(temp, error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename().string().starts_with("OSL_PIPE_") &&
        fs::is_socket(fs::symlink_status(it->path())))
      pipes.push_back(it->path());
  }
  return pipes;
}

// The cores a process of the test (and a keeper it starts) may run on.
inline int usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  return ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? std::max(1, CPU_COUNT(&cores)) : 1;
}

// Holds the places of `count` converting runs in the shelf's runs lock (every place when
// 0), as that many runs would: a keeper counts them as runs in progress. -1 on failure.
inline int holdRunsPlaces(const std::filesystem::path& shelf, off_t count = 0) {
  const int runs = ::open((shelf / "runs.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  struct flock places {};
  places.l_type = F_WRLCK;
  places.l_whence = SEEK_SET;
  places.l_start = 0;
  places.l_len = count;
  if (runs < 0 || ::fcntl(runs, F_OFD_SETLK, &places) != 0) {
    if (runs >= 0) ::close(runs);
    return -1;
  }
  return runs;
}

// The engines serving `converter`, once one is up (none when none came up in a minute).
inline std::vector<pid_t> enginesOf(const Converter& converter) {
  std::vector<pid_t> engines;
  testing::eventually([&] {
    for (pid_t pid : testing::processesMentioning(converter.cache().string())) {
      if (testing::readAll("/proc/" + std::to_string(pid) + "/cmdline").find("--accept=") !=
          std::string::npos) {
        engines.push_back(pid);
      }
    }
    return !engines.empty();
  });
  return engines;
}

// The engine's version folder in a converter's profile cache, once a run has made it.
inline std::filesystem::path engineCache(const Converter& converter) {
  for (const auto& entry : std::filesystem::directory_iterator(converter.cache() / "qjbconv")) {
    if (entry.path().filename().string().starts_with("engine-")) return entry.path();
  }
  return {};
}

using testing::partOf;

// Whether one of `engines` holds open a file that `wanted` picks: while it loads a
// document (and after, until it closes it) it does.
inline bool anyHoldsOpen(const std::vector<pid_t>& engines,
                         const std::function<bool(const std::filesystem::path&)>& wanted) {
  for (pid_t pid : engines) {
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
      std::error_code unreadable;
      if (wanted(std::filesystem::read_symlink(it->path(), unreadable))) return true;
    }
  }
  return false;
}

inline bool anyHoldsOpen(const std::vector<pid_t>& engines, const std::filesystem::path& file) {
  return anyHoldsOpen(engines, [&](const std::filesystem::path& held) { return held == file; });
}

// Waits until one of `engines` holds `input` open: it is up, connected, and loading (or
// converting) the document.
inline bool waitUntilLoading(const std::vector<pid_t>& engines,
                             const std::filesystem::path& input) {
  return testing::eventually([&] { return anyHoldsOpen(engines, input); },
                             std::chrono::seconds(180), std::chrono::milliseconds(5));
}

}  // namespace qjbconv

#pragma once

// What the tests of warm spares look at: the spares a shelf offers, and the keepers.
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "e2e/converter.h"
#include "support/eventually.h"

namespace qjbconv {

// The spares waiting on a shelf: their sockets' names.
inline std::set<std::string> waitingSpares(const fs::path& shelf) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(shelf, error)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("ready-")) names.insert(name);
  }
  return names;
}

// The spare that waits on the shelf once one does: its socket's name.
inline std::optional<std::string> awaitSpare(const Converter& converter,
                                             const std::set<std::string>& besides = {}) {
  std::optional<std::string> found;
  testing::eventually([&] {
    for (const auto& name : waitingSpares(converter.shelf())) {
      if (!besides.count(name)) found = name;
    }
    return found.has_value();
  });
  return found;
}

// The spares waiting on the shelf once `size` of them do (what waits then, fewer when
// they never came).
inline std::set<std::string> awaitPool(const Converter& converter, std::size_t size) {
  std::set<std::string> pool;
  testing::eventually([&] {
    pool = waitingSpares(converter.shelf());
    return pool.size() == size;
  });
  return pool;
}

// Ends the keepers of the converter's spares (SIGTERM) and waits until none is left; a
// run's keeper may still be on its way to its start when the run has returned, so none
// must be seen for a second.
inline bool endKeepers(const Converter& converter) {
  auto quietSince = std::chrono::steady_clock::now();
  return testing::eventually(
      [&] {
        const auto keepers = converter.keepers();
        for (pid_t keeper : keepers) ::kill(keeper, SIGTERM);
        if (!keepers.empty()) quietSince = std::chrono::steady_clock::now();
        return keepers.empty() && std::chrono::steady_clock::now() - quietSince > 1s;
      },
      30s, 50ms);
}

}  // namespace qjbconv

#include "engine/process/cleanup_on_stop.h"

#include <chrono>
#include <mutex>
#include <set>

#include "engine/process/engine_process.h"

namespace qjbconv::engine {
namespace {

std::mutex mutex;
// How long a stop waits for each killed engine to be gone before its folders are removed.
constexpr std::chrono::milliseconds kEngineEndWait{2000};
std::set<EngineProcess*>& processes() {
  static std::set<EngineProcess*> tracked;
  return tracked;
}
std::set<std::filesystem::path>& paths() {
  static std::set<std::filesystem::path> tracked;
  return tracked;
}

}  // namespace

void track(EngineProcess* process) {
  std::lock_guard lock(mutex);
  processes().insert(process);
}

void forget(EngineProcess* process) noexcept {
  std::lock_guard lock(mutex);
  processes().erase(process);
}

void track(const std::filesystem::path& path) {
  std::lock_guard lock(mutex);
  paths().insert(path);
}

void forget(const std::filesystem::path& path) noexcept {
  std::lock_guard lock(mutex);
  paths().erase(path);
}

void abandonEverything() noexcept {
  std::lock_guard lock(mutex);
  // Engines first, so that none writes anything more.
  for (EngineProcess* process : processes()) process->killGroupFromAnotherThread();
  // A killed engine may still be finishing a write into its folders: gone first, then
  // they are removed whole.
  for (EngineProcess* process : processes()) process->awaitEndFromAnotherThread(kEngineEndWait);
  std::error_code ignored;
  for (const auto& path : paths()) std::filesystem::remove_all(path, ignored);
}

}  // namespace qjbconv::engine

#include "engine/process/cleanup_on_stop.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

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
std::set<int>& pidfds() {
  static std::set<int> tracked;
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

void trackProcess(int pidfd) {
  std::lock_guard lock(mutex);
  pidfds().insert(pidfd);
}

void forgetProcess(int pidfd) noexcept {
  std::lock_guard lock(mutex);
  pidfds().erase(pidfd);
}

namespace {

// Waits until the process of `pidfd` has ended, or `deadline` has passed.
void awaitEnd(int pidfd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd ended{pidfd, POLLIN, 0};
    const int ready = ::poll(&ended, 1, static_cast<int>(left.count()));
    if (ready != 0 && !(ready < 0 && errno == EINTR)) return;
  }
}

}  // namespace

void abandonEverything() noexcept {
  std::lock_guard lock(mutex);
  // Engines first, so that none writes anything more.
  for (EngineProcess* process : processes()) process->killGroupFromAnotherThread();
  for (const int pidfd : pidfds())
    (void)::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
  // A killed engine may still be finishing a write into its folders: gone first, then
  // they are removed whole.
  for (EngineProcess* process : processes()) process->awaitEndFromAnotherThread(kEngineEndWait);
  const auto processesGone = std::chrono::steady_clock::now() + kEngineEndWait;
  for (const int pidfd : pidfds()) awaitEnd(pidfd, processesGone);
  std::error_code ignored;
  for (const auto& path : paths()) std::filesystem::remove_all(path, ignored);
}

}  // namespace qjbconv::engine

#pragma once

#include <filesystem>

namespace qjbconv::engine {

class EngineProcess;

// What running engines and their jobs have made, kept so that a run stopped by a signal
// can take it all down at once from another thread: engine processes to kill, and files
// and folders to remove (pipes, private profiles and temporary folders, partial
// outputs). Each owner tracks what it makes and forgets it once it has removed it.
void track(EngineProcess* process);
void forget(EngineProcess* process) noexcept;
void track(const std::filesystem::path& path);
void forget(const std::filesystem::path& path) noexcept;

// A process that is no engine of ours but writes into tracked folders (the zygote of the
// engine's kit and its children), known by its pidfd: killed and waited for as an engine
// is. Held for as long as the pidfd is open, and forgotten before it is closed.
void trackProcess(int pidfd);
void forgetProcess(int pidfd) noexcept;

// trackProcess for the life of this object.
class TrackedProcess {
 public:
  explicit TrackedProcess(int pidfd) : pidfd_(pidfd) { trackProcess(pidfd_); }
  ~TrackedProcess() { forgetProcess(pidfd_); }
  TrackedProcess(const TrackedProcess&) = delete;
  TrackedProcess& operator=(const TrackedProcess&) = delete;

 private:
  int pidfd_;
};

// Kills every tracked engine's process group and every tracked process, then removes every tracked
// path (folders with what they hold), from any thread: for a process ended by a signal while its
// main thread may be anywhere.
void abandonEverything() noexcept;

}  // namespace qjbconv::engine

#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qjbconv::engine {

// One engine process, started as our child in a process group of its own and tied to
// our life: it is killed when we die, and `stop` leaves nothing of it running.
// How an engine process is kept from the rest of the machine.
struct Containment {
  bool isolateNetwork = false;  // a network namespace of its own
  int landlockRuleset = -1;     // a Landlock ruleset to restrict itself by, if any
  bool filterSockets = false;   // no connection to any Unix socket it did not make
  // Where the engine's runtime must make its pipes, so that no other user can take or
  // block their names (empty: where it makes them by default, the shared /tmp). The engine
  // gets a mount namespace of its own in which the shared temporary folders are read-only
  // but for `writable`, starts in this folder, and is told to make its pipes there.
  std::filesystem::path pipeFolder;
  std::vector<std::filesystem::path> writable;
};

class EngineProcess {
 public:
  // Starts `program` with `arguments`, descriptors 0-2 on /dev/null and no other of ours,
  // and an environment of `environment`'s entries ("NAME=value") and, of ours, only PATH,
  // the locale (LANG, LANGUAGE, LC_*) and TZ. Its umask is 077. Failure 429 when it cannot
  // be started, or when a step of its setting up fails (a containment the kernel lacks is
  // only reported, below).
  EngineProcess(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& environment = {},
                const Containment& containment = {});

  // Whether the containment asked for was set up.
  [[nodiscard]] bool networkIsolated() const { return networkIsolated_; }
  [[nodiscard]] bool filesRestricted() const { return filesRestricted_; }
  [[nodiscard]] bool socketsFiltered() const { return socketsFiltered_; }
  // Whether the engine makes its pipes in the containment's pipe folder (else in /tmp).
  [[nodiscard]] bool pipesPrivate() const { return pipesPrivate_; }
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // The exit status once the process has ended, nothing while it runs. It does not reap
  // the process: until `kill` does, the ended process keeps its id (and so its group's)
  // from being given to another, and the group can still be signalled safely.
  std::optional<int> exitStatus();
  // The processor time the process used, once it has ended (nothing before, or where the
  // kernel does not tell).
  [[nodiscard]] std::chrono::milliseconds processorTime();

  // Waits up to `within` for the process to end by itself: its exit status, or nothing
  // when it still runs. Wakes as soon as it ends.
  std::optional<int> waitForExit(std::chrono::milliseconds within);

  // Waits up to `grace` for the process to end by itself, then kills its whole group.
  void stop(std::chrono::milliseconds grace);

  // Kills the group at once and reaps the process; safe to call from an exit handler.
  // Afterwards nothing is signalled any more.
  void kill() noexcept;

  // Kills the group without waiting for it, from any thread; the owner still reaps it.
  void killGroupFromAnotherThread() noexcept;
  // Waits at most `limit` for the process to end, from any thread, without reaping it.
  void awaitEndFromAnotherThread(std::chrono::milliseconds limit) const noexcept;

  // A descriptor that becomes readable once the process has ended (its pidfd), for a
  // poll; -1 where the kernel has none. Owned by this object.
  [[nodiscard]] int endDescriptor() const noexcept { return pidfd_; }

  // The process (and group) id while it has not been reaped, else -1.
  [[nodiscard]] pid_t groupWhileRunning() const noexcept;

 private:
  // Guards the id and the status: a watcher on another thread may signal the group, and
  // must never signal an id that was reaped (and may have been given to another).
  mutable std::mutex mutex_;
  pid_t pid_ = -1;  // until reaped
  int pidfd_ = -1;  // readable once the process has ended; -1 where the kernel has none
  std::optional<int> status_;
  std::chrono::milliseconds processorTime_{0};
  bool networkIsolated_;
  bool filesRestricted_;
  bool socketsFiltered_;
  bool pipesPrivate_;
};

}  // namespace qjbconv::engine

#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/process/engine_process.h"
#include "engine/process/landlock.h"
#include "engine/process/leased_folder.h"
#include "engine/process/limits.h"
#include "engine/process/movable_deadline.h"
#include "engine/process/supervisor.h"
#include "engine/uno/installation.h"
#include "engine/uno/pipe_connection.h"
#include "engine/uno/profile_cache.h"

namespace qjbconv::engine {

// An engine process of our own: started on a leased profile, answering on a private pipe,
// held to its limits of time and memory (a watchdog kills it when it passes one, and
// every call waiting on it then fails), and taken down with everything it made on every
// way out.
class OwnEngine {
 public:
  // Starts the engine; besides its installation, its profile and its own folders it may
  // read `access` and nothing else (where the kernel can enforce it). Failure 429 when it
  // cannot be started, with the cause where one is known ("the temporary folder /x: No
  // such file or directory"); 440 when it passed a limit while it started. Its time ends
  // at `deadline`: the run's, or for a spare's engine its wait for a claim and the time
  // limit after it.
  OwnEngine(const Installation& installation, FileAccess access,
            std::chrono::steady_clock::time_point deadline);
  ~OwnEngine();
  OwnEngine(const OwnEngine&) = delete;
  OwnEngine& operator=(const OwnEngine&) = delete;

  // The pipe the engine answers on, and who answers there.
  [[nodiscard]] EnginePipe pipe();
  // When the engine's time is up: no wait on it lasts longer.
  [[nodiscard]] std::chrono::steady_clock::time_point deadline() const { return deadline_->get(); }
  // The same deadline, as the engine's connection and supervisor follow it.
  [[nodiscard]] std::shared_ptr<const MovableDeadline> sharedDeadline() const { return deadline_; }
  // The engine's time limit counts from now (a spare's, as a run claims it).
  void countTimeFromNow() { deadline_->set(std::chrono::steady_clock::now() + limits_.time); }
  // The engine's private folder: its temporary folder.
  [[nodiscard]] const std::filesystem::path& scratch() const { return scratchPath_; }
  // The limits the engine is held to.
  [[nodiscard]] const EngineLimits& limits() const { return limits_; }
  // Whether an attempt to connect is worth making now (the engine's pipe is there).
  [[nodiscard]] bool mayAnswer();
  // After an attempt that found nobody: waits a moment for the next one, restarting an
  // engine that asked for it. Throws when no further attempt is worth making: the
  // engine's end, a limit (440), or an engine that never answered (429).
  void awaitNextAttempt();
  // Why the engine went away (440, of the kind of its end), nothing while nothing says it
  // did. After a lost connection the end may still be on its way, and is waited for a
  // moment.
  [[nodiscard]] std::optional<Failure> end(bool connectionLost);
  // An engine asked to end is given `grace`, then ended.
  void awaitEnd(std::chrono::milliseconds grace);
  // Lets the engine go and takes down everything it made; safe on every way out.
  void shutDown() noexcept;

  // From now on the engine must answer within `bound`, until `answered`: its supervisor
  // ends it past that (440 "the engine did not answer within 30 s", of that kind). For a
  // step that takes far less than the engine's time, such as its start or a warm-up step.
  void expectAnswerWithin(std::chrono::seconds bound) {
    if (supervisor_) supervisor_->expectAnswerWithin(bound);
  }
  void answered() {
    if (supervisor_) supervisor_->answered();
  }
  // While the engine waits with nothing to do, its supervisor looks at it seldom.
  void lookSlowly(bool slowly) {
    if (supervisor_) supervisor_->lookSlowly(slowly);
  }

  // Why the engine was stopped (a limit reached, 440 of its kind), nothing while it was not.
  [[nodiscard]] std::optional<Failure> stopFailure() const;
  // Whether the engine's process has ended.
  [[nodiscard]] bool ended();
  // Readable once the engine's process has ended (-1 where the kernel cannot tell so).
  [[nodiscard]] int endDescriptor();

 private:
  void start();
  [[nodiscard]] std::vector<std::string> environment() const;
  [[nodiscard]] Containment containment(FileAccess access) const;
  static void warnAboutWhatIsMissing(const EngineProcess& process, const Containment& containment);
  int runToItsEnd(const std::vector<std::string>& arguments,
                  const std::vector<std::filesystem::path>& writable);

  const Installation& installation_;
  std::string pipeName_;
  std::vector<std::filesystem::path> sharedPipes_;  // where an engine not kept apart made them
  std::unique_ptr<LeasedFolder> scratch_;
  std::filesystem::path scratchPath_;
  std::unique_ptr<ProfileLease> profile_;
  FileAccess access_;
  EngineLimits limits_;
  std::shared_ptr<MovableDeadline> deadline_;
  std::chrono::steady_clock::time_point giveUpConnecting_;
  int restarts_ = 0;
  std::mutex processMutex_;  // the process may be replaced while the watchdog looks at it
  std::shared_ptr<EngineProcess> process_;
  std::unique_ptr<Supervisor> supervisor_;
  std::optional<Failure> stoppedFor_;  // the supervisor's reason, once it is gone
};

}  // namespace qjbconv::engine

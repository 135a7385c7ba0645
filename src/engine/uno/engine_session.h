#pragma once

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/failure.h"
#include "engine/process/engine_process.h"
#include "engine/process/landlock.h"
#include "engine/process/leased_folder.h"
#include "engine/process/limits.h"
#include "engine/process/supervisor.h"
#include "engine/uno/installation.h"
#include "engine/uno/profile_cache.h"
#include "host/posix/system/unique_fd.h"

namespace qjbconv::engine {

// Why a call failed when the engine went away with no limit reached.
inline constexpr char16_t kEngineEndedUnexpectedly[] = u"the engine ended unexpectedly";

// A spare engine claimed for this run: started and warmed by its keeper, reached over its
// pipe, writing into its keeper's private folder, held to `limits` by the keeper, and
// ended by the keeper as soon as `claim` (the connection to it) closes.
struct ClaimedEngine {
  std::string pipeName;
  std::filesystem::path scratch;
  EngineLimits limits;
  posix::UniqueFd claim;
};

// One running engine of our own and the connection to it: started on a leased profile,
// reached over a private pipe, held to its limits of time and memory (a watchdog kills
// it when it passes one, and every call waiting on it then fails), and taken down with
// everything it made on every way out, including the end of our process
// (`shutDownAllEngines`).
class EngineSession {
 public:
  // Starts the engine and connects to it; besides its installation, its profile and its
  // own folders it may read `access` and nothing else (where the kernel can enforce it).
  // Failure 429 when it cannot be started or reached, with the cause where one is known
  // ("cannot start the engine: the temporary folder /x: No such file or directory"); 440
  // when it ended or passed a limit while it started, as later.
  // A spare's engine (`waitForClaim` > 0) may besides wait that long before its work.
  explicit EngineSession(FileAccess access, std::chrono::seconds waitForClaim = {});
  // The engine of a spare claimed for this run, connected to. Its time limit runs from
  // now; a limit it reached, or its end, is told by its keeper.
  explicit EngineSession(ClaimedEngine claimed);
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // Failure 440 once the connection is gone.
  const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context();
  const com::sun::star::uno::Reference<com::sun::star::frame::XDesktop2>& desktop();

  // A service of the engine, by name.
  com::sun::star::uno::Reference<com::sun::star::uno::XInterface> create(const char* service);

  // A failure of the engine's work (440): why the engine went away when it did (a limit
  // reached, or it ended unexpectedly), else `otherwise`. After a lost connection the engine's end
  // may still be on its way, and is waited for a moment.
  [[nodiscard]] Failure failure(const std::u16string& otherwise, bool connectionLost = false);

  // The session's private folder: the engine's temporary folder, and where outputs are
  // written before they are moved into place.
  [[nodiscard]] const std::filesystem::path& scratch() const { return scratchPath_; }

  // The name of the pipe the engine answers on.
  [[nodiscard]] const std::string& pipeName() const { return pipeName_; }

  // The limits the engine is held to.
  [[nodiscard]] const EngineLimits& limits() const { return limits_; }

  // Why the engine was stopped (a limit reached), empty while it was not.
  [[nodiscard]] std::u16string stopReason() const;

  // Whether the engine's process has ended.
  [[nodiscard]] bool ended();

  // Documents the engine holds open for us.
  void documentOpened() { ++openDocuments_; }

  // A document the caller is done with. The engine closes it before it opens the next
  // one, or not at all when it is taken down first: closing costs a round of the engine's
  // own work that an engine about to end need not do.
  void closeLater(com::sun::star::uno::Reference<com::sun::star::lang::XComponent> document);
  void closeWhatIsDone() noexcept;

  // Ends the engine: at once when it holds no open document of ours, else by asking it to
  // end, waiting a bounded time, then taking down whatever is left.
  void quit();

  // Ends everything at once; used on every path out, and when the process ends.
  void shutDown() noexcept;

 private:
  // Runs the steps that bring the engine up; on a failure, takes down what they made.
  void comeUp(const std::function<void()>& steps);
  void start();
  [[nodiscard]] std::vector<std::string> environment() const;
  [[nodiscard]] Containment containment(FileAccess access) const;
  static void warnAboutWhatIsMissing(const EngineProcess& process, const Containment& containment);
  int runToItsEnd(const std::vector<std::string>& arguments,
                  const std::vector<std::filesystem::path>& writable);
  [[nodiscard]] std::u16string reasonFromKeeper(bool waitForIt);
  void connect(const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& local);
  void retire() noexcept;

  const Installation& installation_;
  std::string pipeName_;
  std::unique_ptr<LeasedFolder> scratch_;
  std::filesystem::path scratchPath_;
  posix::UniqueFd claim_;        // a claimed spare's connection to its keeper
  std::u16string keeperReason_;  // what the keeper said when it ended the engine
  std::unique_ptr<ProfileLease> profile_;
  FileAccess access_;
  EngineLimits limits_;
  std::chrono::steady_clock::time_point deadline_;
  std::atomic<int> openDocuments_{0};
  std::vector<com::sun::star::uno::Reference<com::sun::star::lang::XComponent>> done_;
  std::mutex processMutex_;  // the process may be replaced while the watchdog looks at it
  std::shared_ptr<EngineProcess> process_;
  std::unique_ptr<Supervisor> supervisor_;
  std::u16string stoppedFor_;  // the supervisor's reason, once it is gone
  com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> context_;
  com::sun::star::uno::Reference<com::sun::star::frame::XDesktop2> desktop_;
};

}  // namespace qjbconv::engine

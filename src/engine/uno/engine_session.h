#pragma once

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "engine/process/landlock.h"
#include "engine/process/limits.h"
#include "engine/uno/own_engine.h"
#include "engine/uno/pipe_connection.h"

namespace qjbconv::engine {

// The connection to one engine of our own (a run's, or a keeper's spare), held to the
// engine's limits (every call waiting on an
// engine that passed one then fails), and taken down with everything it made on every way
// out (the end of our process included: what the engine made is tracked for a stop).
class EngineSession {
 public:
  // Connects to `engine`. Failure 429 when it cannot be reached, with the cause where one
  // is known; 440 when it ended or passed a limit meanwhile, as later.
  explicit EngineSession(std::unique_ptr<OwnEngine> engine);
  // Starts an engine of our own (`OwnEngine`) that may read `access` until `deadline`,
  // and connects to it.
  EngineSession(FileAccess access, std::chrono::steady_clock::time_point deadline);
  // The engine of this very process (an engine started in-process from a zygote's
  // pre-initialised libraries), reached through its own `context`: held to `limits` by its
  // keeper, its temporary files in `scratch`.
  struct InProcess {
    com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> context;
    std::filesystem::path scratch;
    EngineLimits limits;
    std::chrono::steady_clock::time_point deadline;
  };
  explicit EngineSession(InProcess engine);
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // Failure 440 once the connection is gone.
  const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context();
  const com::sun::star::uno::Reference<com::sun::star::frame::XDesktop2>& desktop();

  // A service of the engine, by name.
  com::sun::star::uno::Reference<com::sun::star::uno::XInterface> create(const char* service);

  // A failure of the engine's work (440): why the engine went away when it did (a limit
  // reached, or it ended unexpectedly), or the message too long that the connection
  // refused ("the engine sent a message of N bytes"), else `otherwise`. After a lost connection the
  // engine's end may still be on its way, and is waited for a moment.
  [[nodiscard]] Failure failure(const std::u16string& otherwise, bool connectionLost = false);
  // The same with `otherwise` a failure of its own number.
  [[nodiscard]] Failure failure(Failure otherwise, bool connectionLost = false);

  [[nodiscard]] const std::filesystem::path& scratch() const {
    return engine_ ? engine_->scratch() : inProcess_.scratch;
  }
  [[nodiscard]] const EngineLimits& limits() const {
    return engine_ ? engine_->limits() : inProcess_.limits;
  }
  // When the engine's time is up: on a run's own engine, the run's deadline.
  [[nodiscard]] std::chrono::steady_clock::time_point deadline() const {
    return engine_ ? engine_->deadline() : inProcess_.deadline;
  }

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
  void connect();

  std::unique_ptr<OwnEngine> engine_;  // none for the engine of this process
  InProcess inProcess_;
  std::shared_ptr<RefusedMessage> refused_ = std::make_shared<RefusedMessage>();
  std::atomic<int> openDocuments_{0};
  std::vector<com::sun::star::uno::Reference<com::sun::star::lang::XComponent>> done_;
  com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> context_;
  com::sun::star::uno::Reference<com::sun::star::frame::XDesktop2> desktop_;
};

}  // namespace qjbconv::engine

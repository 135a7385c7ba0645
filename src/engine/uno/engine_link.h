#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/failure.h"
#include "engine/process/limits.h"
#include "engine/uno/pipe_connection.h"

namespace qjbconv::engine {

// What a session reaches its engine through: an engine of its own (`OwnEngine`), or a
// spare claimed from its keeper. The session speaks UNO to either; the link knows how the
// engine came to be, what holds it to its limits and how it ends.
class EngineLink {
 public:
  virtual ~EngineLink() = default;

  // The pipe the engine answers on, and who answers there.
  [[nodiscard]] virtual EnginePipe pipe() = 0;
  // When the engine's time is up: no wait on it lasts longer.
  [[nodiscard]] virtual std::chrono::steady_clock::time_point deadline() const = 0;
  // The engine's private folder: its temporary folder, and where outputs are written
  // before they are moved into place.
  [[nodiscard]] virtual const std::filesystem::path& scratch() const = 0;
  // The limits the engine is held to.
  [[nodiscard]] virtual const EngineLimits& limits() const = 0;

  // Whether an attempt to connect is worth making now (the engine's pipe is there).
  [[nodiscard]] virtual bool mayAnswer() = 0;
  // After an attempt that found nobody: waits a moment for the next one, restarting an
  // engine that asked for it. Throws when no further attempt is worth making: the
  // engine's end, a limit (440), or an engine that never answered (429).
  virtual void awaitNextAttempt() = 0;

  // Why the engine went away (440, of the kind of its end), nothing while nothing says it
  // did. After a lost connection the end may still be on its way, and is waited for a
  // moment.
  [[nodiscard]] virtual std::optional<Failure> end(bool connectionLost) = 0;

  // Whether letting the engine go ends it at once (a spare's keeper ends it when the run
  // lets it go); otherwise an engine asked to end is given `grace` by `awaitEnd`.
  [[nodiscard]] virtual bool endsWhenLetGo() const = 0;
  virtual void awaitEnd(std::chrono::milliseconds grace) = 0;

  // Lets the engine go and takes down everything it made; safe on every way out.
  virtual void shutDown() noexcept = 0;
};

}  // namespace qjbconv::engine

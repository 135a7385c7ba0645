#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/uno/engine_session.h"

namespace qjbconv::engine {

// How a "Word.Application" may be served by an engine that was started ahead of time, as
// the application's creator decides: the object model asks at the first "Documents.Open"
// and says when it quits, and knows nothing else of it.
class WarmPolicy {
 public:
  // An engine ready to convert `input`, and the path under which it reads the document;
  // nothing when the document is converted by an engine of its own.
  struct WarmEngine {
    std::shared_ptr<EngineSession> session;
    std::filesystem::path input;
  };

  virtual ~WarmPolicy() = default;

  // Called once the application converts `input`, before an engine is started for it;
  // nothing it does lasts past `deadline`, the end of the run's time. A limit reached by a
  // warm engine while it came up is the run's (thrown, 440).
  virtual std::optional<WarmEngine> engineFor(const std::filesystem::path& input,
                                              std::chrono::steady_clock::time_point deadline) = 0;

  // A document is about to be saved in Word's format `code`: what engines started ahead
  // of time prepare first.
  virtual void saving(std::int32_t code) noexcept = 0;

  // The application has quit.
  virtual void quit() noexcept = 0;
};

}  // namespace qjbconv::engine

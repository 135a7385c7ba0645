#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

#include "engine/uno/engine_session.h"

namespace qjbconv::engine {

// Loads and saves what runs load and save most (RTF, DOCX, DOC and ODT in; DOCX, PDF, DOC
// and ODT out) in the engine's scratch folder, so that the first real document is served
// by filters already loaded. In steps, each a document loaded, saved in the formats not
// saved yet and closed: the first serves the most common jobs (RTF in; DOCX, PDF and DOC out); the
// keeper takes each further one only while a core is free. The documents are kept in a
// folder of the scratch folder until the last step is done.
class WarmUp {
 public:
  explicit WarmUp(EngineSession& engine);
  ~WarmUp();
  WarmUp(const WarmUp&) = delete;
  WarmUp& operator=(const WarmUp&) = delete;

  // Takes the next step. `runWaits` is asked before each save: when a run waits for the
  // engine the step stops there (its document closed) and is taken again next time.
  // False when the step was stopped so, or when every step was done already.
  bool next(const std::function<bool()>& runWaits);
  [[nodiscard]] bool done() const;

 private:
  void removeFolder() noexcept;

  EngineSession& engine_;
  std::filesystem::path folder_;
  std::size_t taken_ = 0;
};

}  // namespace qjbconv::engine

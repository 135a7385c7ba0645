#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "engine/uno/engine_session.h"

namespace qjbconv::engine {

// A format a warm-up saves in: Word's code, and the extension of what it writes.
struct WarmOutput {
  int code;
  const char* extension;
};
// One step of a warm-up: the warm document in one format (the first steps', or what an
// earlier step saved), saved in others.
struct WarmStep {
  const char* extension;
  std::vector<WarmOutput> outputs;
};

// The steps a spare takes, given Word's format codes of the user's recent saves.
[[nodiscard]] std::vector<WarmStep> warmUpSteps(const std::vector<std::int32_t>& recentSaves);

// Loads and saves what runs load and save most (RTF, DOCX, DOC and ODT in; DOCX, PDF, DOC
// and ODT out) in the engine's scratch folder, so that the first real document is served
// by filters already loaded. In steps, each a document loaded, saved in the formats not
// saved yet and closed: the first loads RTF and saves in the formats of those the user's
// recent runs saved in (DOCX, PDF and DOC when they saved in none of them), which is all a
// spare needs to be ready; the keeper takes each further one only while a core is free.
// The documents are kept in a folder of the scratch folder until the last step is done.
class WarmUp {
 public:
  // `recentSaves`: Word's format codes of the user's recent saves.
  WarmUp(EngineSession& engine, const std::vector<std::int32_t>& recentSaves);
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
  std::vector<WarmStep> steps_;
  std::size_t taken_ = 0;
};

}  // namespace qjbconv::engine

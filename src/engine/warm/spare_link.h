#pragma once

#include "engine/shelf/handover.h"
#include "engine/uno/engine_link.h"

namespace qjbconv::engine {

// A spare's engine claimed for this run: its keeper started it, holds it to its limits
// (the time limit runs from the claim) and ends it as soon as the run lets the claim go,
// telling the run first why when it ended it at a limit.
class SpareLink : public EngineLink {
 public:
  // Its time ends at the time limit from the claim, and never after `runDeadline`.
  SpareLink(ClaimedEngine claimed, std::chrono::steady_clock::time_point runDeadline);

  [[nodiscard]] EnginePipe pipe() override {
    return {details_.pipeFolder, details_.pipeName, details_.enginePid};
  }
  [[nodiscard]] std::chrono::steady_clock::time_point deadline() const override {
    return deadline_;
  }
  [[nodiscard]] const std::filesystem::path& scratch() const override { return details_.scratch; }
  [[nodiscard]] const EngineLimits& limits() const override { return details_.limits; }
  // Its engine answers already; one attempt is all it gets.
  [[nodiscard]] bool mayAnswer() override { return true; }
  void awaitNextAttempt() override;
  [[nodiscard]] std::optional<Failure> end(bool connectionLost) override;
  [[nodiscard]] bool endsWhenLetGo() const override { return true; }
  void awaitEnd(std::chrono::milliseconds) override {}
  void shutDown() noexcept override { claim_.reset(); }

 private:
  // What the keeper said when it ended the engine, waiting a moment for it if asked.
  [[nodiscard]] std::optional<Failure> keeperEnd(bool waitForIt);

  SpareDetails details_;
  posix::UniqueFd claim_;
  std::chrono::steady_clock::time_point deadline_;
  std::optional<Failure> keeperSaid_;
};

}  // namespace qjbconv::engine

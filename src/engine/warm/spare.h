#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "engine/shelf/shelf.h"
#include "engine/uno/engine_session.h"
#include "engine/uno/own_engine.h"
#include "engine/warm/core_budget.h"
#include "engine/warm/warm_up.h"

namespace qjbconv::engine {

// A spare of a slot: offered from the start of its preparation; its engine and warm-up
// once the worker has started them.
struct Spare {
  std::unique_ptr<SpareOffer> offer;
  std::unique_ptr<EngineSession> session;
  OwnEngine* engine = nullptr;  // the session's
  std::unique_ptr<WarmUp> warming;
  std::string details;        // what a run that claims it is handed
  bool ready = false;         // the warm-up's first step is done
  bool warmedEnough = false;  // every step done, or a further one failed
  bool coreHeld = true;       // taken for the preparation
  bool lookedAtSlowly = false;
  CoreBudget::FreeCore free;  // while it waits for a core to warm further on
  std::chrono::steady_clock::time_point until =
      std::chrono::steady_clock::time_point::max();  // once ready: no claim by then
  std::chrono::steady_clock::time_point quietUntil;  // once ready: warms further after this
};

// Whether `failure` is an engine's that did not answer in time (its supervisor ended it).
[[nodiscard]] bool unanswered(const Failure& failure);
// Whether the engine was ended for not answering in time.
[[nodiscard]] bool endedUnanswered(const OwnEngine& engine);

// Starts the spare's engine and connects to it, within the bound of a start, makes its
// inbox, and sets the spare's details and warm-up up; the session owns the engine. Its
// time ends `warm` and the time limit from now. Failure as the engine's start fails (of
// the unanswered kind when it did not answer in time: the session has ended it then).
void startSpareEngine(Spare& spare, std::chrono::seconds warm,
                      const std::vector<std::int32_t>& recentSaves);

// A step of the spare's warm-up, within its bound; it stops before its next save when a
// run waits. Whether a whole step was taken.
bool takeWarmUpStep(Spare& spare);

}  // namespace qjbconv::engine

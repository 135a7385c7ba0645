#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <poll.h>

#include "base/failure.h"
#include "engine/uno/engine_session.h"
#include "engine/uno/own_engine.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {

// A spare that a run claimed, served by the keeper's loop until the run lets it go or
// ends. An engine that ends or passes a limit meanwhile (its time counted from the claim)
// is ended and the run is told why, in one line; its folders stay until the run has let
// the spare go (it may be putting its document into the inbox still), a short while at
// most. The engine ends with this, its folders with it.
class ServedClaim {
 public:
  using Clock = std::chrono::steady_clock;

  ServedClaim(std::unique_ptr<EngineSession> session, OwnEngine& engine, posix::UniqueFd claim);
  ServedClaim(const ServedClaim&) = delete;
  ServedClaim& operator=(const ServedClaim&) = delete;

  // What the loop waits on for it: the claim, and the engine's end while it matters.
  void watch(std::vector<pollfd>& waiting) const;
  // When the loop must look at it again, events or not.
  [[nodiscard]] Clock::time_point nextLook() const;
  // Takes what happened (`waiting` as poll left it, from the place watch put this at).
  // True once the run has let the spare go, or the time to let it go is out.
  bool look(const pollfd* watched);
  // The end the run was told, if any.
  [[nodiscard]] const std::optional<Failure>& told() const { return told_; }

 private:
  void tell(Failure end);

  std::unique_ptr<EngineSession> session_;
  OwnEngine& engine_;
  posix::UniqueFd claim_;
  Clock::time_point until_;
  std::optional<Failure> told_;
};

}  // namespace qjbconv::engine

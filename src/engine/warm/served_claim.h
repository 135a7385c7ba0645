#pragma once

#include <com/sun/star/lang/XComponent.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>

#include "base/failure.h"
#include "engine/shelf/frames.h"
#include "engine/shelf/handover.h"
#include "engine/uno/engine_session.h"
#include "engine/uno/own_engine.h"
#include "engine/warm/keeper_worker.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {

// A spare that a run claimed, served until the run lets it go or ends: the keeper's engine
// converts the run's document on the run's requests (open the copy in the inbox, save into
// the staged file the run sends), on a thread of its own, so that the run needs no
// connection of its own to the engine. An engine that ends or passes a limit meanwhile
// (its time counted from the claim) is ended and the run is told why, as the answer it
// reads next; its folders stay until the run has let the spare go (it may be putting its
// document into the inbox still), a short while at most. The engine ends with this, its
// folders with it.
class ServedClaim {
 public:
  using Clock = std::chrono::steady_clock;

  // `inbox` is where the loop hears that the run let go.
  ServedClaim(std::unique_ptr<EngineSession> session, OwnEngine& engine, posix::UniqueFd claim,
              LoopInbox& inbox);
  ~ServedClaim();
  ServedClaim(const ServedClaim&) = delete;
  ServedClaim& operator=(const ServedClaim&) = delete;

  // What the loop waits on for it: the run's end of the claim (its requests are the
  // thread's), and the engine's end while it matters.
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
  // The requests' thread: answers each until the run lets go.
  void serve();
  [[nodiscard]] ServedAnswer answer(const Frame& request);
  void open(const ServedRequest& request, int document);
  void save(const ServedRequest& request, int staged);
  void send(const ServedAnswer& answer);

  std::unique_ptr<EngineSession> session_;
  OwnEngine& engine_;
  posix::UniqueFd claim_;
  LoopInbox& inbox_;
  Clock::time_point until_;
  std::optional<Failure> told_;
  std::mutex sending_;  // the loop tells an end while the thread may answer
  std::atomic<bool> letGo_{false};
  com::sun::star::uno::Reference<com::sun::star::lang::XComponent> document_;  // the thread's
  std::thread server_;
};

}  // namespace qjbconv::engine

#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/failure.h"
#include "engine/keeper/keeper_clock.h"
#include "engine/keeper/keeper_worker.h"
#include "engine/keeper/spare_engine.h"
#include "engine/keeper/watches.h"
#include "engine/shelf/frames.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {

// How long a served run may leave its spare without a word before the keeper ends it.
struct ServingBounds {
  // For its next request, from the claim or the last answer: a run sends each at once.
  std::chrono::seconds request{10};
  // To take an answer the keeper sends: a peer that reads nothing holds nothing.
  std::chrono::seconds answer{5};
  // To let the spare go once it was told its engine's end: no more than to notice.
  std::chrono::seconds letGo{10};
};

// A spare that a run claimed, served until the run lets it go: its engine converts the
// run's document on the run's requests, read and answered on a thread of the claim's
// own. The loop decides every end and never waits for that thread: it ends the engine
// and shuts the connection, which ends whatever the thread was waiting for, and the
// thread tells the loop that it is over. Only the thread writes to the connection; an
// end the loop told is the answer to the run's next request (or to the one under way,
// which the engine's end fails).
class ServedClaim {
 public:
  using TimePoint = KeeperClock::TimePoint;

  // The connection is non-blocking. `inbox` is where the thread tells the loop what it
  // is doing.
  ServedClaim(std::unique_ptr<SpareEngine> engine, posix::UniqueFd claim, LoopInbox& inbox,
              const KeeperClock& clock, ServingBounds bounds = {});
  ~ServedClaim();  // ends the engine and the connection, then the thread (over by then)
  ServedClaim(const ServedClaim&) = delete;
  ServedClaim& operator=(const ServedClaim&) = delete;

  // What the loop waits on for it: the run's end of the connection, and the engine's end
  // while it matters.
  void watch(Watches& watches);
  // When the loop must look at it again, events or not.
  [[nodiscard]] TimePoint nextLook() const;
  // Takes what happened and what time it is: ends the engine and the connection when the
  // run let go, was silent too long or its time limit passed, and tells an engine's end.
  void look();
  // The run has let the spare go (or was let go) and the thread has ended: the claim may
  // be dropped without waiting for anything.
  [[nodiscard]] bool over() const;
  // The end the run was told, if any, and why the keeper let the run go, if it did.
  [[nodiscard]] std::optional<Failure> told() const;
  [[nodiscard]] const std::string& whyLetGo() const { return whyLetGo_; }

 private:
  enum class Stage { kAwaitingRequest, kServing, kAnswering, kOver };
  void serve();
  [[nodiscard]] ServedAnswer answer(const Frame& request);
  void enter(Stage stage);
  void tell(Failure end);
  void letGo(std::string why);

  std::unique_ptr<SpareEngine> engine_;
  posix::UniqueFd claim_;
  LoopInbox& inbox_;
  const KeeperClock& clock_;
  const ServingBounds bounds_;
  const TimePoint until_;  // the claim's time limit
  // The loop's alone:
  bool runGone_ = false;
  bool ended_ = false;
  std::string whyLetGo_;
  TimePoint letGoBy_ = TimePoint::max();
  // Shared with the thread, under the mutex (held for no wait of any kind):
  mutable std::mutex mutex_;
  Stage stage_ = Stage::kAwaitingRequest;
  TimePoint since_;
  std::optional<Failure> told_;
  std::thread server_;  // last: it starts once everything above is set
};

}  // namespace qjbconv::engine

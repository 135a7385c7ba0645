#pragma once

// A keeper's loop on a thread of its own, with fake engines, runs, clock and log, and a
// real shelf in a folder of the test's own: a test claims spares as a run does.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "engine/keeper/fake_keeper_world.h"
#include "engine/keeper/keeper_loop.h"
#include "engine/shelf/frames.h"
#include "engine/shelf/handover.h"
#include "engine/shelf/shelf.h"
#include "support/temp_folder.h"

namespace qjbconv::engine::testing {

using namespace std::chrono_literals;

// What tests use unless they say otherwise: a spare waits long enough that only a test
// that moves the clock on purpose sees one time out.
inline KeeperSettings settingsWith(int spares = 1, int cores = 4,
                                   std::chrono::seconds warm = std::chrono::hours(1)) {
  return KeeperSettings{warm, spares, cores};
}

class KeeperHarness {
 public:
  // `engineTime`: the time limit each engine is held to, from its claim.
  explicit KeeperHarness(KeeperSettings settings, ServingBounds bounds = {},
                         std::chrono::seconds engineTime = std::chrono::seconds(60));
  // Ends the keeper whatever it is doing: holds let go, no new engine, time moved on.
  ~KeeperHarness();
  KeeperHarness(const KeeperHarness&) = delete;
  KeeperHarness& operator=(const KeeperHarness&) = delete;

  // Waits, moving the clock on by `step` at each look, until `condition` holds.
  template <typename Condition>
  [[nodiscard]] bool movingOnUntil(Condition condition, std::chrono::milliseconds step = 100ms);
  // Moves the clock on by `step` and waits until the loop has taken the move and looked at
  // everything once after it.
  void moveOn(std::chrono::milliseconds step);
  // How many spares the shelf offers under `prefix` ("ready-", "warming-").
  [[nodiscard]] int offered(const std::string& prefix) const;
  // Waits (moving the clock on, so that cores are seen free) until `count` spares are ready.
  [[nodiscard]] bool awaitReady(int count);
  // Claims a spare as a run does, within 20 s.
  [[nodiscard]] std::optional<ClaimedSpare> claim() const;
  // The keeper's exit status, once it ended (moving the clock on by `step` to get there).
  [[nodiscard]] std::optional<int> awaitEnd(std::chrono::milliseconds step = 1h);
  [[nodiscard]] const SpareShelf& shelf() const { return shelf_; }

  FakeClock clock;
  FakeRuns runs;
  FakeLog log;
  FakeEngines engines;
  KeeperLoop& loop() { return *loop_; }

 private:
  qjbconv::testing::TempFolder temp_;
  SpareShelf shelf_;
  std::unique_ptr<KeeperLoop> loop_;
  std::atomic<bool> done_{false};
  std::atomic<int> status_{-1};
  std::thread thread_;
};

template <typename Condition>
bool KeeperHarness::movingOnUntil(Condition condition, std::chrono::milliseconds step) {
  const auto giveUp = std::chrono::steady_clock::now() + 180s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    moveOn(step);
  }
  return true;
}

// A run's request to open its document (the fake engine opens nothing), as it is sent.
[[nodiscard]] std::string openRequest();
// That request, and the keeper's answer to it (nothing when none came within 20 s).
[[nodiscard]] std::optional<ServedAnswer> ask(int connection);

}  // namespace qjbconv::engine::testing

#include "engine/keeper/keeper_harness.h"

#include <dirent.h>

#include <stdexcept>

#include "support/eventually.h"

namespace qjbconv::engine::testing {
namespace {

SpareShelf openShelf(const qjbconv::testing::TempFolder& temp) {
  auto shelf = SpareShelf::open(temp.path() / "spares");
  if (!shelf) throw std::runtime_error("no shelf could be made in " + temp.path().string());
  return *shelf;
}

}  // namespace

KeeperHarness::KeeperHarness(KeeperSettings settings, ServingBounds bounds,
                             std::chrono::seconds engineTime)
    : shelf_(openShelf(temp_)) {
  engines.limits.time = engineTime;
  loop_ = std::make_unique<KeeperLoop>(shelf_, engines, runs, clock, log, settings, bounds);
  clock.countTurnsWith([this] { return loop_->waits(); });
  thread_ = std::thread([this] {
    status_ = loop_->run();
    done_ = true;
  });
}

KeeperHarness::~KeeperHarness() {
  engines.refuseStarts();
  engines.holdStarts(false);
  for (int i = 0; i < engines.started(); ++i) engines.engine(i)->endIt();
  (void)awaitEnd();
  if (thread_.joinable()) thread_.join();
}

void KeeperHarness::moveOn(std::chrono::milliseconds step) {
  const long move = clock.advance(step);
  (void)qjbconv::testing::eventually([&] { return done_ || clock.takenAndDone(move); }, 60s, 1ms);
}

int KeeperHarness::offered(const std::string& prefix) const {
  int count = 0;
  DIR* listing = ::opendir(shelf_.folder().c_str());
  if (!listing) return 0;
  while (const dirent* entry = ::readdir(listing))
    count += std::string(entry->d_name).starts_with(prefix) ? 1 : 0;
  ::closedir(listing);
  return count;
}

bool KeeperHarness::awaitReady(int count) {
  return movingOnUntil([&] { return offered("ready-") >= count; });
}

std::optional<ClaimedSpare> KeeperHarness::claim() const {
  return claimSpare(shelf_, std::chrono::steady_clock::now() + 20s);
}

std::optional<int> KeeperHarness::awaitEnd(std::chrono::milliseconds step) {
  if (!movingOnUntil([&] { return done_.load(); }, step)) return std::nullopt;
  if (thread_.joinable()) thread_.join();
  return status_.load();
}

std::string openRequest() {
  ServedRequest request;
  request.name = "document.rtf";
  request.original = "/documents/document.rtf";
  return encodeRequest(request);
}

std::optional<ServedAnswer> ask(int connection) {
  if (!sendFrame(connection, openRequest())) return std::nullopt;
  Frame frame;
  if (receiveFrame(connection, std::chrono::steady_clock::now() + 20s, frame) !=
      FrameWait::kReceived)
    return std::nullopt;
  return decodeAnswer(frame.text);
}

}  // namespace qjbconv::engine::testing

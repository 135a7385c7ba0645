// Claims the keeper serves, tried as careless or hostile processes of the same user would:
// none stalls the loop, holds an engine past its bounds, or makes the keeper start engines
// without bound.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "base/utf8.h"
#include "engine/keeper/keeper_harness.h"
#include "posix/unix_address.h"
#include "support/eventually.h"

namespace qjbconv::engine::testing {
namespace {

using qjbconv::testing::eventually;

// A process that claims every spare offered and holds the claims holds no more engines
// than twice the pool: a slot prepares again only while fewer claims than the pool are
// served. One claim let go makes room for one more spare.
TEST(ServedClaims, AHoarderHoldsNoMoreThanTwiceThePool) {
  ServingBounds patient;
  patient.request = std::chrono::hours(1);
  // No claim reaches its time limit while the test runs, however slowly a loaded machine
  // runs it: only the claim let go makes room.
  KeeperHarness keeper(settingsWith(2), patient, std::chrono::hours(3));
  std::vector<ClaimedSpare> hoard;
  ASSERT_TRUE(keeper.movingOnUntil([&] {
    if (hoard.size() < 2) {
      if (auto claimed = keeper.claim()) hoard.push_back(std::move(*claimed));
    }
    return hoard.size() == 2 && keeper.engines.started() == 4 && keeper.offered("ready-") == 2;
  })) << keeper.log.all();
  for (auto& claimed : hoard) EXPECT_GE(claimed.connection.get(), 0);
  // The hoarder takes those two as well: nothing more is prepared, however long it waits.
  while (auto claimed = keeper.claim()) hoard.push_back(std::move(*claimed));
  ASSERT_EQ(hoard.size(), 4u);
  for (int turn = 0; turn < 50; ++turn) {
    keeper.moveOn(std::chrono::seconds(1));
  }
  EXPECT_EQ(keeper.engines.startsAsked(), 4);
  EXPECT_LE(keeper.engines.alive(), 4);
  hoard.pop_back();
  EXPECT_TRUE(keeper.movingOnUntil([&] { return keeper.engines.started() == 5; }))
      << keeper.log.all() << "started " << keeper.engines.started();
}

// A claim whose run sends no request, or does not take its answer, within its bound is
// ended with its engine, and says why.
TEST(ServedClaims, ASilentRunIsLetGoWithItsEngine) {
  KeeperHarness keeper(settingsWith());
  ASSERT_TRUE(keeper.awaitReady(1));
  auto claimed = keeper.claim();
  ASSERT_TRUE(claimed.has_value());
  const auto engine = keeper.engines.engine(0);
  ASSERT_TRUE(keeper.movingOnUntil([&] { return engine->ended(); }, std::chrono::seconds(1)));
  EXPECT_TRUE(eventually([&] {
    return keeper.log.count("the run that claimed a spare sent no request within 10 s") == 1;
  })) << keeper.log.all();
}

// A spare claimed late in its wait has its whole time limit from the claim: its engine is
// ended, and the run told so, only once that time has passed since the claim.
TEST(ServedClaims, ASpareClaimedLateHasItsWholeTimeLimitFromTheClaim) {
  ServingBounds patient;
  patient.request = std::chrono::hours(2);
  KeeperHarness keeper(settingsWith(1, 4, std::chrono::hours(1)), patient);
  ASSERT_TRUE(keeper.awaitReady(1));
  keeper.moveOn(std::chrono::minutes(59));
  auto claimed = keeper.claim();
  ASSERT_TRUE(claimed.has_value()) << keeper.log.all();
  const auto engine = keeper.engines.engine(0);
  EXPECT_TRUE(eventually([&] { return engine->claims() == 1; }))
      << "the engine's own limit was not counted from the claim";
  keeper.moveOn(std::chrono::seconds(59));  // the limit is 60 s
  auto answer = ask(claimed->connection.get());
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->failure.has_value()) << toUtf8(answer->failure->explanation());
  (void)keeper.clock.advance(std::chrono::seconds(2));
  ASSERT_TRUE(eventually([&] { return engine->ended(); }));
  answer = ask(claimed->connection.get());
  ASSERT_TRUE(answer.has_value() && answer->failure.has_value());
  EXPECT_EQ(answer->failure->ending(), Failure::Ending::kTimeLimit);
}

// A run that ends while its request is under way lets its spare go at once: the engine
// is ended, and the slot prepares its next spare.
TEST(ServedClaims, ARunGoneMidRequestLetsItsSpareGoAtOnce) {
  KeeperHarness keeper(settingsWith());
  ASSERT_TRUE(keeper.awaitReady(1));
  const auto engine = keeper.engines.engine(0);
  {
    std::lock_guard lock(engine->mutex);
    engine->holdRequests = true;
  }
  auto claimed = keeper.claim();
  ASSERT_TRUE(claimed.has_value());
  ASSERT_TRUE(sendFrame(claimed->connection.get(), openRequest()));
  ASSERT_TRUE(eventually([&] { return engine->inARequest(); }));
  claimed.reset();  // the run ends
  EXPECT_TRUE(eventually([&] { return engine->ended(); }));
  EXPECT_TRUE(keeper.movingOnUntil([&] { return keeper.engines.started() == 2; }));
  EXPECT_EQ(keeper.log.count("was stopped"), 0) << keeper.log.all();
}

// A peer that sends requests and reads no answer, then ends its spare's engine (it may,
// being the same user), stalls nothing: another run claims the other spare at once.
TEST(ServedClaims, APeerThatReadsNoAnswerStallsNothing) {
  KeeperHarness keeper(settingsWith(2));
  ASSERT_TRUE(keeper.awaitReady(2));
  auto greedy = keeper.claim();
  ASSERT_TRUE(greedy.has_value());
  const int fd = greedy->connection.get();
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const std::string flood = openRequest();
  int sent = 0;
  while (sent < 5000 && sendFrame(fd, flood)) ++sent;  // until the keeper stops reading
  const int greedyEngine = greedy->details == "fake-engine-0" ? 0 : 1;
  keeper.engines.engine(greedyEngine)->endIt();
  auto other = keeper.claim();
  ASSERT_TRUE(other.has_value()) << keeper.log.all();
  EXPECT_NE(other->details, greedy->details);
  EXPECT_TRUE(ask(other->connection.get()).has_value()) << "the other run was not served";
}

// When claims cannot be accepted for want of descriptors, the keeper says so once, does
// not spin, and takes the claim once it can.
TEST(ServedClaims, AClaimTheSystemCannotAcceptIsTakenLaterWithoutSpinning) {
  KeeperHarness keeper(settingsWith());
  ASSERT_TRUE(keeper.awaitReady(1));
  // The run's side by hand, with its socket made before descriptors run out.
  const posix::UniqueFd run(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(run);
  std::string ready;
  for (const auto& entry : std::filesystem::directory_iterator(keeper.shelf().folder()))
    if (entry.path().filename().string().starts_with("ready-")) ready = entry.path().filename();
  const auto address = posix::unixAddress(keeper.shelf().reach(ready));
  ASSERT_TRUE(address.has_value());
  rlimit limits{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
  const rlimit saved = limits;
  // No descriptor is free below the limit: the lowest free one is the limit.
  const int lowestFree = ::dup(0);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  limits.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limits), 0);
  const int connected =
      ::connect(run.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  const bool told = eventually([&] { return keeper.log.count("cannot take a run's claim") == 1; });
  const long waitsBefore = keeper.loop().waits();
  keeper.moveOn(std::chrono::milliseconds(10));  // not yet the back-off's end
  const long waitsAfter = keeper.loop().waits();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_EQ(connected, 0);
  ASSERT_TRUE(told) << keeper.log.all();
  EXPECT_LE(waitsAfter - waitsBefore, 3) << "the loop spun while it could not accept";
  // Descriptors back: the claim is taken after the back-off, and handed over.
  (void)keeper.clock.advance(std::chrono::seconds(1));
  Frame handover;
  EXPECT_EQ(receiveFrame(run.get(), std::chrono::steady_clock::now() + 20s, handover),
            FrameWait::kReceived);
  EXPECT_EQ(handover.text.find("fake-engine-0") != std::string::npos, true) << handover.text;
  EXPECT_EQ(keeper.log.count("cannot take a run's claim"), 1);
}

}  // namespace
}  // namespace qjbconv::engine::testing

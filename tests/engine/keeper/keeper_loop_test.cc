// The keeper's loop with fake engines and a fake clock: how spares are prepared, warmed,
// replaced and claimed, and when slots and the keeper end.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "engine/keeper/keeper_harness.h"
#include "engine/process/limits.h"
#include "support/eventually.h"

namespace qjbconv::engine::testing {
namespace {

using qjbconv::testing::eventually;

// A run that finds only a spare still starting waits for it, and is served as soon as its
// engine is up, before any warm-up step.
TEST(KeeperLoop, ARunThatClaimsAWarmingSpareIsServedOnceItsEngineIsUp) {
  KeeperHarness keeper(settingsWith());
  keeper.engines.holdStarts(true);
  ASSERT_TRUE(keeper.movingOnUntil([&] { return keeper.engines.startsAsked() == 1; }));
  ASSERT_EQ(keeper.offered("warming-"), 1);
  std::optional<ClaimedSpare> claimed;
  std::thread run([&] { claimed = keeper.claim(); });
  // The run has taken the spare's name: it waits on the spare's socket.
  ASSERT_TRUE(eventually([&] { return keeper.offered("warming-") == 0; }));
  keeper.engines.holdStarts(false);
  run.join();
  ASSERT_TRUE(claimed.has_value()) << keeper.log.all();
  EXPECT_EQ(claimed->details, "fake-engine-0");
  const auto engine = keeper.engines.engine(0);
  EXPECT_TRUE(eventually([&] { return engine->claims() == 1; }));
  EXPECT_EQ(engine->stepsTaken(), 0) << "the run waited behind a warm-up step";
}

// What ends a spare while it waits, or before it is up, and what comes of it.
struct SpareEnd {
  const char* name;
  std::function<void(KeeperHarness&)> cause;  // once a first spare is ready (or asked)
  const char* line;                           // what the keeper says of it
  bool replaced;                              // a next spare takes its place
};

TEST(KeeperLoop, ASpareThatEndsIsReplacedUnlessItCouldNotBePreparedAtAll) {
  const SpareEnd cases[] = {
      {"its engine ends while it waits",
       [](KeeperHarness& keeper) { keeper.engines.engine(0)->endIt(); },
       "the spare's engine ended while it waited", true},
      {"its engine stops answering while it waits",
       [](KeeperHarness& keeper) {
         keeper.engines.engine(0)->endIt(unansweredFailure(std::chrono::seconds(30)));
       },
       "did not answer within 30 s", true},
      {"its start is not answered",
       [](KeeperHarness& keeper) {
         keeper.engines.failNextStarts({unansweredFailure(std::chrono::seconds(45))});
       },
       "the spare's engine ended while it started", true},
      {"its start fails otherwise",
       [](KeeperHarness& keeper) {
         keeper.engines.failNextStarts({Failure(failures::kAutomationError, u"no engine")});
       },
       "cannot prepare a spare: ", false},
  };
  for (const auto& spareEnd : cases) {
    SCOPED_TRACE(spareEnd.name);
    KeeperHarness keeper(settingsWith());
    const bool atTheStart =
        std::string(spareEnd.line).find("start") != std::string::npos || !spareEnd.replaced;
    if (atTheStart) {
      spareEnd.cause(keeper);
      ASSERT_TRUE(keeper.movingOnUntil([&] { return keeper.engines.startsAsked() >= 1; }));
    } else {
      ASSERT_TRUE(keeper.awaitReady(1));
      spareEnd.cause(keeper);
    }
    if (spareEnd.replaced) {
      ASSERT_TRUE(keeper.movingOnUntil([&] {
        return keeper.offered("ready-") == 1 && keeper.engines.alive() == 1 &&
               keeper.log.count(spareEnd.line) == 1;
      })) << keeper.log.all();
    } else {
      EXPECT_EQ(keeper.awaitEnd(), 1) << keeper.log.all();
      EXPECT_EQ(keeper.log.count(spareEnd.line), 1) << keeper.log.all();
      EXPECT_EQ(keeper.engines.started(), 0);
    }
  }
}

// Runs that hold every core for the warm time leave no spare prepared, and the keeper
// ends, saying so once for itself.
TEST(KeeperLoop, NoCoreFreeWithinTheWarmTimeEndsTheKeeperWithOneLine) {
  KeeperHarness keeper(settingsWith(3, 2, std::chrono::seconds(30)));
  keeper.runs.set(2);
  EXPECT_EQ(keeper.awaitEnd(std::chrono::seconds(1)), 0);
  EXPECT_EQ(keeper.engines.startsAsked(), 0);
  EXPECT_EQ(keeper.log.count("runs left no core free for a spare within 30 s"), 3);
  EXPECT_EQ(keeper.log.count("the keeper ends"), 1) << keeper.log.all();
}

// Engines that start cheaply are prepared beside runs that hold every core, at most as
// many at once as there are cores.
TEST(KeeperLoop, EnginesThatStartCheaplyArePreparedBesideRunsAtMostOnePerCore) {
  KeeperHarness keeper(settingsWith(3, 2, std::chrono::seconds(30)));
  keeper.engines.cheap = true;
  keeper.runs.set(2);
  keeper.engines.holdStarts(true);
  ASSERT_TRUE(keeper.movingOnUntil([&] { return keeper.engines.startsAsked() == 2; }))
      << keeper.log.all();
  keeper.moveOn(std::chrono::seconds(5));
  EXPECT_EQ(keeper.engines.startsAsked(), 2) << "more preparations at once than cores";
  keeper.engines.holdStarts(false);
  EXPECT_TRUE(keeper.movingOnUntil([&] { return keeper.engines.started() == 3; }))
      << keeper.log.all();
  EXPECT_EQ(keeper.log.count("runs left no core free"), 0) << keeper.log.all();
}

// While runs come, every slot's spare waits: the warm time counts from the last claim.
// A slot that ended for want of a core keeps a spare again once a run claims one.
TEST(KeeperLoop, SparesWaitWhileRunsComeAndAnEndedSlotStartsAgainAtAClaim) {
  const auto warm = std::chrono::seconds(60);
  KeeperHarness keeper(settingsWith(2, 1, warm));
  // The one core goes to the first slot, whose start takes half the warm time; the second
  // slot waits for a core meanwhile.
  keeper.engines.holdStarts(true);
  ASSERT_TRUE(keeper.movingOnUntil([&] { return keeper.engines.startsAsked() == 1; }));
  keeper.moveOn(warm / 2);
  keeper.engines.holdStarts(false);
  ASSERT_TRUE(eventually([&] { return keeper.offered("ready-") == 1; }));
  // Runs take the core until the second slot gives up.
  keeper.runs.set(1);
  ASSERT_TRUE(keeper.movingOnUntil([&] { return keeper.log.count("runs left no core") == 1; },
                                   std::chrono::seconds(1)))
      << keeper.log.all();
  ASSERT_EQ(keeper.offered("ready-"), 1) << keeper.log.all();
  keeper.runs.set(0);
  // Claimed within its time: its slot and the ended one both keep a spare again.
  auto claimed = keeper.claim();
  ASSERT_TRUE(claimed.has_value()) << keeper.log.all();
  const auto claimedAt = keeper.clock.now();
  claimed.reset();
  ASSERT_TRUE(keeper.awaitReady(2)) << keeper.log.all();
  EXPECT_EQ(keeper.engines.started(), 3);
  // Each waits the warm time from the claim, not from its own readiness: until 5 s before
  // it ends, however much of it the preparations took on a loaded machine.
  const auto untilLastSeconds = claimedAt + warm - std::chrono::seconds(5) - keeper.clock.now();
  ASSERT_GT(untilLastSeconds.count(), 0) << "the spares took the whole warm time to prepare";
  keeper.moveOn(std::chrono::duration_cast<std::chrono::milliseconds>(untilLastSeconds));
  EXPECT_EQ(keeper.offered("ready-"), 2) << keeper.log.all();
  EXPECT_EQ(keeper.awaitEnd(std::chrono::seconds(1)), 0);
  EXPECT_EQ(keeper.log.count("no run claimed a spare within 60 s"), 2) << keeper.log.all();
  EXPECT_EQ(keeper.log.count("the keeper ends"), 1) << keeper.log.all();
}

// A spare is sampled at full rate only while a step or a served request runs.
TEST(KeeperLoop, ASpareWaitingWithTheLoopIsSampledSlowly) {
  KeeperHarness keeper(settingsWith());
  keeper.engines.holdStarts(true);
  ASSERT_TRUE(keeper.movingOnUntil([&] { return keeper.engines.startsAsked() == 1; }));
  keeper.engines.holdStarts(false);
  ASSERT_TRUE(eventually([&] { return keeper.engines.started() == 1; }));
  const auto engine = keeper.engines.engine(0);
  // Ready after its first step, then quiet: slowly.
  ASSERT_TRUE(keeper.awaitReady(1));
  {
    std::lock_guard lock(engine->mutex);
    engine->holdSteps = true;
  }
  ASSERT_TRUE(eventually([&] { return engine->sampledSlowly() || engine->inAStep(); }));
  // Its further step, after the quiet and on a free core: at full rate while it runs.
  ASSERT_TRUE(keeper.movingOnUntil([&] { return engine->inAStep(); }, std::chrono::seconds(1)));
  EXPECT_FALSE(engine->sampledSlowly());
  engine->letStepsGo();
  ASSERT_TRUE(eventually([&] { return engine->stepsTaken() == 2 && engine->sampledSlowly(); }));
  auto claimed = keeper.claim();
  ASSERT_TRUE(claimed.has_value());
  EXPECT_TRUE(eventually([&] { return !engine->sampledSlowly(); }))
      << "a served spare is sampled slowly";
}

}  // namespace
}  // namespace qjbconv::engine::testing

#include "engine/warm/core_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/shelf/shelf.h"
#include "engine/warm/user_shelf.h"
#include "support/eventually.h"
#include "support/temp_folder.h"

namespace qjbconv::engine {
namespace {

using namespace std::chrono_literals;
using Clock = CoreBudget::Clock;

SpareShelf shelfIn(const testing::TempFolder& temp) {
  auto shelf = SpareShelf::open(temp.path() / "spares");
  if (!shelf) throw std::runtime_error("no shelf in " + temp.path().string());
  return *shelf;
}

// Each core is taken once, for as long as it is held, and none is taken while runs of
// the user hold them all.
TEST(CoreBudgetTest, CoresAreTakenOnceAndRunsComeFirst) {
  testing::TempFolder temp;
  const auto shelf = shelfIn(temp);
  CoreBudget budget(shelf, 2);
  ASSERT_TRUE(budget.awaitFreeCore(Clock::now() + 60s));
  ASSERT_TRUE(budget.awaitFreeCore(Clock::now() + 60s));
  // Both taken: none is free, however long one waits.
  EXPECT_FALSE(budget.awaitFreeCore(Clock::now() + 300ms));
  budget.giveBack();

  // A spare warms up on one core when two runs come: they want both, so it gives way, and
  // no other core is free for anything while they hold them.
  const auto first = holdARunsPlace(shelf);
  const auto second = holdARunsPlace(shelf);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(budget.coreWantedElsewhere()) << "a warm-up kept a core the runs want";
  budget.giveBack();
  EXPECT_FALSE(budget.coreWantedElsewhere());
  CoreBudget::FreeCore free;
  EXPECT_FALSE(budget.takeCoreIfFree(free));
  EXPECT_EQ(free.since, Clock::time_point::max());
  EXPECT_FALSE(budget.takeCoreForWarmingFurther(free));
}

// One who waits for a core gets it once a run ends and gives its place up, however it
// ends (here: its descriptor closed); while it waits, a ready spare lets its core go.
TEST(CoreBudgetTest, AWaiterGetsTheCoreARunGivesUp) {
  testing::TempFolder temp;
  const auto shelf = shelfIn(temp);
  CoreBudget budget(shelf, 1);
  auto run = holdARunsPlace(shelf);
  ASSERT_TRUE(run);
  std::atomic<int> outcome{-1};
  std::thread waiter([&] { outcome = budget.awaitFreeCore(Clock::now() + 120s) ? 1 : 0; });
  EXPECT_TRUE(testing::eventually([&] { return budget.coreWantedElsewhere(); }))
      << "the waiter was never counted";
  EXPECT_EQ(outcome, -1) << "a core was taken while the run held it";
  run.reset();
  EXPECT_TRUE(testing::eventually([&] { return outcome != -1; }, 60s));
  waiter.join();
  EXPECT_EQ(outcome, 1);
  budget.giveBack();
}

}  // namespace
}  // namespace qjbconv::engine

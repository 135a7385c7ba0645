#include "engine/keeper/core_budget.h"

#include <gtest/gtest.h>

#include "engine/keeper/fake_keeper_world.h"

namespace qjbconv::engine::testing {
namespace {

using namespace std::chrono_literals;
using TimePoint = CoreBudget::TimePoint;

// Each core is taken once, for as long as its token is held, only once it has been free
// for a while, and none while runs of the user hold them all.
TEST(CoreBudgetTest, CoresAreTakenOnceAndRunsComeFirst) {
  FakeRuns runs;
  FakeClock clock;
  CoreBudget budget(runs, 2, clock);
  CoreBudget::FreeCore first, second, third;
  EXPECT_FALSE(budget.takeCoreIfFree(first)) << "taken without being free for a while";
  (void)clock.advance(CoreBudget::kFreeBefore);
  auto one = budget.takeCoreIfFree(first);
  ASSERT_TRUE(one);
  (void)budget.takeCoreIfFree(second);
  (void)clock.advance(CoreBudget::kFreeBefore);
  auto two = budget.takeCoreIfFree(second);
  ASSERT_TRUE(two);
  // Both taken: none is free, nor seen as free.
  EXPECT_FALSE(budget.takeCoreIfFree(third));
  EXPECT_EQ(third.since, TimePoint::max());
  EXPECT_EQ(budget.held(), 2);
  two.reset();
  EXPECT_EQ(budget.held(), 1);

  // A spare warms up on one core when two runs come: they want both, so it gives way, and
  // no other core is free for anything while they hold them.
  runs.set(2);
  EXPECT_TRUE(budget.coreWantedElsewhere()) << "a warm-up kept a core the runs want";
  {
    const auto given = std::move(one);  // dropped: given back
  }
  EXPECT_EQ(budget.held(), 0);
  EXPECT_FALSE(budget.coreWantedElsewhere());
  CoreBudget::FreeCore free;
  EXPECT_FALSE(budget.takeCoreIfFree(free));
  EXPECT_EQ(free.since, TimePoint::max());
  EXPECT_FALSE(budget.takeCoreForWarmingFurther(free));
  // A spare waiting to be prepared comes before a ready one's further warm-up.
  runs.set(0);
  budget.setWaitingToPrepare(1);
  EXPECT_TRUE(budget.coreWantedElsewhere());
  (void)budget.takeCoreForWarmingFurther(free);
  (void)clock.advance(CoreBudget::kFreeBefore);
  EXPECT_FALSE(budget.takeCoreForWarmingFurther(free));
}

// One who waits for a core is told when to look again: at the end of the free while, soon
// after a change of the runs, and otherwise within a second, events or not.
TEST(CoreBudgetTest, AWaiterIsToldWhenToLookAgain) {
  FakeRuns runs;
  FakeClock clock;
  CoreBudget budget(runs, 1, clock);
  CoreBudget::FreeCore free;
  EXPECT_EQ(budget.nextLook(free), clock.now() + 1s);
  (void)budget.takeCoreIfFree(free);
  EXPECT_EQ(budget.nextLook(free), free.since + CoreBudget::kFreeBefore);
  runs.set(1);
  budget.takeChanges();
  CoreBudget::FreeCore other;
  EXPECT_LT(budget.nextLook(other), clock.now() + 1s);
}

}  // namespace
}  // namespace qjbconv::engine::testing

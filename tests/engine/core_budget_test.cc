#include "engine/warm/core_budget.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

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
  CoreBudget::FreeCore first, second, third;
  ASSERT_TRUE(testing::eventually([&] { return budget.takeCoreIfFree(first); }));
  ASSERT_TRUE(testing::eventually([&] { return budget.takeCoreIfFree(second); }));
  // Both taken: none is free, nor seen as free.
  EXPECT_FALSE(budget.takeCoreIfFree(third));
  EXPECT_EQ(third.since, Clock::time_point::max());
  budget.giveBack();

  // A spare warms up on one core when two runs come: they want both, so it gives way, and
  // no other core is free for anything while they hold them.
  const auto run = holdARunsPlace(shelf);
  const auto otherRun = holdARunsPlace(shelf);
  ASSERT_TRUE(run && otherRun);
  EXPECT_TRUE(budget.coreWantedElsewhere()) << "a warm-up kept a core the runs want";
  budget.giveBack();
  EXPECT_FALSE(budget.coreWantedElsewhere());
  CoreBudget::FreeCore free;
  EXPECT_FALSE(budget.takeCoreIfFree(free));
  EXPECT_EQ(free.since, Clock::time_point::max());
  EXPECT_FALSE(budget.takeCoreForWarmingFurther(free));
  // A spare waiting to be prepared comes before a ready one's further warm-up.
  budget.setWaitingToPrepare(1);
  EXPECT_TRUE(budget.coreWantedElsewhere());
}

// The watch tells when a run gives its place up, however it ends (here: its descriptor
// closed), and the core is free for a spare from then on.
TEST(CoreBudgetTest, ARunGivingUpItsPlaceIsToldAndFreesItsCore) {
  testing::TempFolder temp;
  const auto shelf = shelfIn(temp);
  CoreBudget budget(shelf, 1);
  ASSERT_GE(budget.changes(), 0) << "the runs lock cannot be watched";
  auto run = holdARunsPlace(shelf);
  ASSERT_TRUE(run);
  budget.takeChanges();  // the run's start
  CoreBudget::FreeCore free;
  EXPECT_FALSE(budget.takeCoreIfFree(free)) << "a core was taken while the run held it";
  run.reset();
  pollfd told{budget.changes(), POLLIN, 0};
  EXPECT_EQ(::poll(&told, 1, 120'000), 1) << "the run's end was not told";
  budget.takeChanges();
  EXPECT_TRUE(testing::eventually([&] { return budget.takeCoreIfFree(free); }, 60s));
  budget.giveBack();
}

}  // namespace
}  // namespace qjbconv::engine

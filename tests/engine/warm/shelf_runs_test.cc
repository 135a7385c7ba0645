#include "engine/warm/shelf_runs.h"

#include <gtest/gtest.h>
#include <poll.h>

#include "engine/shelf/shelf.h"
#include "engine/warm/user_shelf.h"
#include "support/temp_folder.h"

namespace qjbconv::engine {
namespace {

// The watch tells when a run takes or gives up its place, however it ends (here: its
// descriptor closed), and the count follows.
TEST(ShelfRunsTest, ARunTakingAndGivingUpItsPlaceIsToldAndCounted) {
  testing::TempFolder temp;
  const auto shelf = SpareShelf::open(temp.path() / "spares");
  ASSERT_TRUE(shelf.has_value());
  ShelfRuns runs(*shelf);
  ASSERT_GE(runs.changes(), 0) << "the runs lock cannot be watched";
  auto run = holdARunsPlace(*shelf);
  auto other = holdARunsPlace(*shelf);
  ASSERT_TRUE(run && other);
  EXPECT_TRUE(runs.takeChanges());
  EXPECT_EQ(runs.inProgress(), 2);
  run.reset();
  pollfd told{runs.changes(), POLLIN, 0};
  EXPECT_EQ(::poll(&told, 1, 120'000), 1) << "the run's end was not told";
  EXPECT_TRUE(runs.takeChanges());
  EXPECT_EQ(runs.inProgress(), 1);
}

}  // namespace
}  // namespace qjbconv::engine

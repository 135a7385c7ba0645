// A keeper that will not keep spares, and a run that finds no keeper to start, say why in
// the system log (here a log of the test's own in its place).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/warm/keeper.h"
#include "engine/warm/keeper_start.h"
#include "posix/system_log.h"
#include "support/temp_folder.h"

namespace qjbconv {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

class LinesLog : public posix::SystemLog {
 public:
  void warn(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

// The environment of one case, put back afterwards.
class KeeperLog : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1); }
  void TearDown() override {
    for (const char* name : {"XDG_CACHE_HOME", "QJBCONV_WARM"}) ::unsetenv(name);
  }

  TempFolder cache;
  LinesLog log;
};

TEST_F(KeeperLog, AKeeperWithWarmSparesOffSaysSo) {
  ::unsetenv("QJBCONV_WARM");
  EXPECT_EQ(engine::keepSpares(log), 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0],
            "warm spares are off (QJBCONV_WARM is not a positive whole number): no spare kept");
}

TEST_F(KeeperLog, AShelfItWillNotUseIsNamedWithWhy) {
  ::setenv("QJBCONV_WARM", "5", 1);
  const fs::path shelf = cache.path() / "qjbconv" / "spares";
  fs::create_directories(shelf);
  ::chmod(shelf.c_str(), 0755);
  EXPECT_EQ(engine::keepSpares(log), 0);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "the shelf " + shelf.string() +
                              " is not a folder of the user's own that only the user may use "
                              "(mode 0700): no spare kept");
}

TEST_F(KeeperLog, ARunThatFindsNoKeeperBesideItSaysWhereItLooked) {
  ::setenv("QJBCONV_WARM", "5", 1);
  // The test's own program has no keeper beside it.
  const fs::path keeper = fs::read_symlink("/proc/self/exe").parent_path() / "qjbconv-keeper";
  ASSERT_FALSE(fs::exists(keeper));
  engine::startKeeper(log);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "no keeper of spares at " + keeper.string() +
                              " (No such file or directory): warm spares need it beside the "
                              "program");
}

}  // namespace
}  // namespace qjbconv

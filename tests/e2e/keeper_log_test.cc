// A keeper that will not keep spares, and a run that finds no keeper to start, say why in
// the system log (here a log of the test's own in its place).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/engine_support.h"
#include "engine/warm/keeper.h"
#include "engine/warm/keeper_start.h"
#include "posix/system_log.h"
#include "posix/unique_fd.h"
#include "support/eventually.h"
#include "support/run_program.h"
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
    for (const char* name : {"XDG_CACHE_HOME", "QJBCONV_WARM", "TMPDIR"}) ::unsetenv(name);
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

// A long-lived program that starts keepers (an application that converts through Form1
// again and again) is left no process of them to reap; the keeper goes on without it.
TEST_F(KeeperLog, AKeeperStartedLeavesNoChildToReap) {
  ASSERT_TRUE(fs::exists(QJBCONV_KEEPER)) << "the keeper's program was not built";
  TempFolder app, temp;
  ::setenv("QJBCONV_WARM", "3", 1);
  ::setenv("TMPDIR", temp.path().c_str(), 1);
  const fs::path keeper = app.path() / "qjbconv-keeper";
  fs::copy_file(QJBCONV_KEEPER, keeper);
  // The test converts, as far as the keeper can tell: it prepares nothing and ends when its
  // warm time has passed.
  const fs::path shelf = cache.path() / "qjbconv" / "spares";
  fs::create_directories(shelf);
  fs::permissions(cache.path() / "qjbconv", fs::perms::owner_all);
  fs::permissions(shelf, fs::perms::owner_all);
  const posix::UniqueFd converting(holdRunsPlaces(shelf));
  ASSERT_TRUE(converting);

  engine::startKeeperProgram(keeper.string(), log);
  EXPECT_TRUE(log.lines.empty()) << log.lines.front();
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child of the test is left";
  EXPECT_EQ(errno, ECHILD);
  std::vector<pid_t> keepers;
  ASSERT_TRUE(testing::eventually([&] {
    keepers = testing::processesMentioning(keeper.string());
    return !keepers.empty();
  })) << "no keeper runs";
  for (pid_t pid : keepers) {
    const std::string status = testing::readAll("/proc/" + std::to_string(pid) + "/status");
    EXPECT_EQ(status.find("\nPPid:\t" + std::to_string(::getpid()) + "\n"), std::string::npos)
        << "the test has the keeper for a child";
  }
  EXPECT_TRUE(testing::eventually([&] {
    return testing::processesMentioning(keeper.string()).empty();
  })) << "the keeper outlived its warm time";
}

}  // namespace
}  // namespace qjbconv

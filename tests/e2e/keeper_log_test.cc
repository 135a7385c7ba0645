// A keeper that will not keep spares, and a run that finds no keeper to start, say why in
// the system log (here a log of the test's own in its place), and the keeper where there
// is no system log in keeper.log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "e2e/engine_support.h"
#include "engine/warm/keeper.h"
#include "engine/warm/keeper_start.h"
#include "posix/system_log.h"
#include "posix/unique_fd.h"
#include "posix/unix_address.h"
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

// Writes `text` whole to the file at `path`, with calls safe after fork.
bool writeFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  const bool written =
      fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  return written;
}

constexpr int kNoNamespace = 124;  // the child's status when it could not hide the log
constexpr int kLogStillReached = 125;

// Starts `program` (no arguments: a keeper keeps spares in that process) with `environment`
// where the system log cannot be reached: in a mount namespace of its own (and a user
// namespace when the test is not root) with /dev/null over /dev/log, where there is one.
// Only calls safe after fork in the child, and it makes sure it can no longer reach the
// log before it runs the program.
pid_t startWithoutSystemLog(const std::string& program,
                            const std::vector<std::string>& environment) {
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const bool root = ::geteuid() == 0;
  const std::string uidMap = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1";
  const std::string gidMap = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1";
  const auto log = posix::unixAddress(posix::kSystemLogSocket);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (root ? ::unshare(CLONE_NEWNS) != 0
           : ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
                 !writeFile("/proc/self/setgroups", "deny") ||
                 !writeFile("/proc/self/uid_map", uidMap) ||
                 !writeFile("/proc/self/gid_map", gidMap))
    ::_exit(kNoNamespace);
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kNoNamespace);
  // Fails where there is no /dev/log: then it is out of reach already.
  (void)::mount("/dev/null", posix::kSystemLogSocket, nullptr, MS_BIND, nullptr);
  const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0 || ::connect(probe, reinterpret_cast<const sockaddr*>(&*log), sizeof *log) == 0)
    ::_exit(kLogStillReached);
  ::execve(program.c_str(), argv, envp.data());
  ::_exit(127);
}

// The keeper's own status, once it has ended.
int endOf(pid_t pid) {
  int status = -1;
  const bool ended = testing::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  EXPECT_TRUE(ended) << "the keeper did not end";
  if (!ended) ::kill(pid, SIGKILL);
  EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_NE(WEXITSTATUS(status), kNoNamespace)
      << "no mount namespace could be made to hide the system log from the keeper";
  EXPECT_NE(WEXITSTATUS(status), kLogStillReached)
      << "the system log could still be reached with /dev/null over /dev/log";
  return WEXITSTATUS(status);
}

// Where there is no system log (a container, a system without a log daemon), the keeper's
// line is in keeper.log in the user's cache folder, with the time, its tag and its pid;
// where that folder is a link to another, neither is written, and the keeper goes on.
TEST_F(KeeperLog, AKeeperThatCannotReachTheSystemLogWritesKeeperLogInTheCacheFolder) {
  ASSERT_TRUE(fs::exists(QJBCONV_KEEPER)) << "the keeper's program was not built";
  const TempFolder elsewhere;
  const struct {
    const char* what;
    std::function<void()> make;
    bool written;
  } cases[] = {
      {"the user's cache folder", [] {}, true},
      {"a cache folder that is a link to another",
       [&] { fs::create_symlink(elsewhere.path(), cache.path() / "qjbconv"); }, false},
  };
  const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ qjbconv-keeper\[(\d+)\]: warm )"
                        R"(spares are off \(QJBCONV_WARM is not a positive whole number\): no )"
                        R"(spare kept\n)");
  for (const auto& place : cases) {
    SCOPED_TRACE(place.what);
    fs::remove_all(cache.path() / "qjbconv");
    place.make();
    // Warm spares off: the keeper says so and ends.
    const pid_t keeper = startWithoutSystemLog(
        QJBCONV_KEEPER, {"XDG_CACHE_HOME=" + cache.path().string(), "PATH=/usr/bin:/bin"});
    ASSERT_GT(keeper, 0);
    EXPECT_EQ(endOf(keeper), 0);
    const fs::path file = cache.path() / "qjbconv" / "keeper.log";
    if (place.written) {
      ASSERT_TRUE(fs::exists(file)) << "the keeper left no keeper.log";
      const std::string text = testing::readAll(file);
      std::smatch parts;
      ASSERT_TRUE(std::regex_match(text, parts, line)) << text;
      EXPECT_EQ(parts[1], std::to_string(keeper));
    } else {
      EXPECT_TRUE(testing::namesIn(elsewhere.path()).empty());
    }
  }
}

}  // namespace
}  // namespace qjbconv

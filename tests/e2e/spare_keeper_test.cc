// The keeper of warm spares: its life beside the runs, the cores it prepares spares on,
// the pool, and spares that end, stop or are not claimed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/converter.h"
#include "e2e/engine_support.h"
#include "e2e/spare_support.h"
#include "e2e/warm_spares.h"

extern char** environ;

namespace qjbconv {
namespace {

using testing::eventually;

// Whatever keeps a spare holds nothing of the caller's and lives in a session of its own:
// a caller waiting for the end of the run's output is not kept waiting by it.
TEST_F(WarmSpares, TheKeeperIsDetachedFromTheRunAndItsCaller) {
  const auto result =
      converter.convert(document("sources/formatting.rtf"), docs.path() / "out.docx", "16");
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(awaitSpare(converter).has_value());
  const auto keepers = converter.keepers();
  ASSERT_EQ(keepers.size(), 1u);
  const std::string proc = "/proc/" + std::to_string(keepers[0]);
  std::error_code gone;  // a descriptor the keeper closed while it was looked at
  int looked = 0;
  for (const auto& entry : fs::directory_iterator(proc + "/fd", gone)) {
    const auto target = fs::read_symlink(entry.path(), gone).string();
    if (gone) continue;
    ++looked;
    const int fd = std::stoi(entry.path().filename().string());
    if (fd <= 2) {
      EXPECT_EQ(target, "/dev/null") << "descriptor " << fd;
    } else {
      // Its own: connections, its folders, the system's (it reads /proc to measure its
      // engine's memory).
      EXPECT_TRUE(target.starts_with("socket:") || target.starts_with("pipe:") ||
                  target.starts_with("anon_inode:") ||
                  target.starts_with(converter.cache().string()) ||
                  target.starts_with(converter.temp().string()) || target.starts_with("/dev/") ||
                  target == "/proc" || target.starts_with("/proc/") ||
                  target.starts_with("/usr/") || target == "/")
          << "descriptor " << fd << " is " << target;
      EXPECT_FALSE(target.starts_with(docs.path().string())) << target;
    }
  }
  // At least its standard three and its own: a look that found none checked nothing.
  EXPECT_GT(looked, 3) << "the keeper's descriptors could not be looked at";
  const std::string stat = testing::readAll(proc + "/stat");
  const auto afterName = stat.rfind(')');
  std::istringstream fields(stat.substr(afterName + 2));
  std::string state, parent, group, session;
  fields >> state >> parent >> group >> session;
  EXPECT_NE(session, std::to_string(::getsid(0))) << "the keeper is in the caller's session";
  EXPECT_NE(parent, std::to_string(::getpid())) << "the caller has the keeper for a child";
  // It holds no folder of the caller's as its working folder either.
  EXPECT_EQ(fs::read_symlink(proc + "/cwd"), "/");
}

// A caller that reads the run's output through a pipe until its end (as a process runner
// does) gets that end when the run ends, though the keeper the run started goes on.
TEST_F(WarmSpares, ACallerReadingTheRunsOutputToItsEndReturnsWhenTheRunEnds) {
  converter.writeJob(document("sources/heading.rtf"), docs.path() / "out.docx", "16");
  std::vector<std::string> environment = converter.environment();
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    const auto name = variable.substr(0, variable.find('=') + 1);
    if (std::none_of(environment.begin(), environment.end(),
                     [&](const std::string& set) { return set.starts_with(name); }))
      environment.push_back(variable);
  }
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  ::posix_spawn_file_actions_addchdir_np(&actions, converter.jobFile().parent_path().c_str());
  const std::string program = converter.program().string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t run = 0;
  const int spawned = ::posix_spawn(&run, program.c_str(), &actions, nullptr, argv, envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  ASSERT_EQ(spawned, 0);
  // Read to the end of the output, for a minute at most.
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  bool ended = false;
  std::string said;
  while (!ended && std::chrono::steady_clock::now() < giveUp) {
    pollfd readable{output[0], POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t got = ::read(output[0], chunk, sizeof chunk);
    if (got > 0) said.append(chunk, static_cast<std::size_t>(got));
    ended = got == 0;
  }
  ::close(output[0]);
  int status = -1;
  ::waitpid(run, &status, 0);
  EXPECT_TRUE(ended) << "the output did not end within a minute of the run's start";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_EQ(said, "");
  EXPECT_TRUE(fs::exists(docs.path() / "out.docx"));
  EXPECT_FALSE(converter.keepers().empty()) << "the run left no keeper to outlive it";
}

// A core that runs leave free is used for a spare while they convert.
TEST_F(WarmSpares, ASpareIsPreparedOnACoreRunsLeaveFree) {
  fs::create_directories(converter.shelf());
  fs::permissions(converter.cache() / "qjbconv", fs::perms::owner_all);
  fs::permissions(converter.shelf(), fs::perms::owner_all);
  // One core fewer than there are (none on a machine of one core: then no run converts).
  const int converting =
      usableCores() > 1 ? holdRunsPlaces(converter.shelf(), usableCores() - 1) : ::dup(0);
  ASSERT_GE(converting, 0);
  ASSERT_TRUE(firstRunConverts());
  EXPECT_TRUE(awaitSpare(converter).has_value()) << "no spare while a core was free";
  ::close(converting);
}

TEST_F(WarmSpares, ASpareNotClaimedInItsTimeIsGoneWithItsFolders) {
  converter.extraEnvironment.back() = "QJBCONV_WARM=2";
  converter.extraEnvironment.push_back("QJBCONV_WARM_SPARES=2");  // each spare of a pool
  const auto result =
      converter.convert(document("sources/formatting.rtf"), docs.path() / "out.docx", "16");
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(awaitSpare(converter).has_value());
  EXPECT_TRUE(eventually([&] { return converter.keepers().empty(); }, 120s));
  EXPECT_TRUE(waitingSpares(converter.shelf()).empty());
  EXPECT_TRUE(eventually([&] { return engines(converter).empty(); }, 120s));
  for (const auto& entry : fs::directory_iterator(converter.temp())) ADD_FAILURE() << entry.path();
}

// A pool of spares (QJBCONV_WARM_SPARES): that many wait at once; runs that come together
// each claim one of their own (none is claimed twice: each would otherwise be left
// waiting), and the pool is filled again to its size.
TEST_F(WarmSpares, APoolOfSparesServesRunsThatComeTogether) {
  converter.extraEnvironment.push_back("QJBCONV_WARM_SPARES=2");
  ASSERT_TRUE(firstRunConverts());
  const auto pool = awaitPool(converter, 2);
  ASSERT_EQ(pool.size(), 2u) << "spares waiting";
  convertTwoAtOnce();
  const auto left = waitingSpares(converter.shelf());
  for (const auto& spare : pool) EXPECT_FALSE(left.count(spare)) << spare << " was not claimed";
  std::set<std::string> refilled;
  std::size_t mostOffered = 0;  // ready or still warming, at any look
  EXPECT_TRUE(eventually([&] {
    refilled.clear();
    for (const auto& spare : waitingSpares(converter.shelf()))
      if (!pool.count(spare)) refilled.insert(spare);
    mostOffered = std::max(mostOffered, offeredSpares(converter.shelf()));
    return refilled.size() == 2;
  })) << refilled.size()
      << " new spares waiting";
  EXPECT_LE(mostOffered, 2u) << "more spares than the pool's size";
  EXPECT_EQ(waitingSpares(converter.shelf()).size(), 2u);
}

// A keeper, a spare's engine or a run killed outright leaves nothing that the next run
// does not take away, and the next run converts.
TEST_F(WarmSpares, AnyProcessKilledOutrightLeavesNothingBehindTheNextRun) {
  for (const std::string victim : {"keeper", "spare engine", "warm run"}) {
    SCOPED_TRACE(victim);
    ASSERT_EQ(
        converter.convert(document("sources/heading.rtf"), docs.path() / "a.docx", "16").exitStatus,
        0);
    ASSERT_TRUE(awaitSpare(converter).has_value());
    if (victim == "keeper") {
      for (pid_t keeper : converter.keepers()) ::kill(keeper, SIGKILL);
      ASSERT_TRUE(eventually([&] { return converter.keepers().empty(); }, 120s));
      ASSERT_TRUE(eventually([&] { return engines(converter).empty(); }, 120s));
    } else if (victim == "spare engine") {
      for (pid_t engine : engines(converter)) ::kill(engine, SIGKILL);
      ASSERT_TRUE(eventually([&] { return engines(converter).empty(); }, 120s));
    } else {
      // Killed once it has claimed the spare, while it converts with it.
      auto run = converter.start(document("sources/footnote.rtf"), docs.path() / "b.pdf", "17");
      EXPECT_TRUE(eventually([&] { return waitingSpares(converter.shelf()).empty(); }, 120s));
      ::kill(run->pid(), SIGKILL);
      (void)run->wait();
    }
    ageWhatTheDeadLeft(converter);
    const auto result =
        converter.convert(document("sources/formatting.rtf"), docs.path() / "c.docx", "16");
    expectConverted(result, docs.path() / "c.docx", "This is a test of formatting");
    ASSERT_TRUE(endKeepers(converter));
    converter.expectNothingLeft();
    EXPECT_TRUE(waitingSpares(converter.shelf()).empty());
  }
}

}  // namespace
}  // namespace qjbconv

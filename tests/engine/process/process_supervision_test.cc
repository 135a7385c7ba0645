// The engine's process and sandbox code on its own, with stand-in children (/bin/sleep,
// /bin/sh, a program of the tests that grows): no LibreOffice needed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "base/failure.h"
#include "engine/process/cleanup_on_stop.h"
#include "engine/process/engine_process.h"
#include "engine/process/landlock.h"
#include "engine/process/leased_folder.h"
#include "engine/process/supervisor.h"
#include "engine/process/watchdog.h"
#include "posix/unique_fd.h"
#include "support/eventually.h"
#include "support/temp_folder.h"
#include "support/unix_socket.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

// Generous bounds for what should happen at once: only a machine that is stuck reaches them.
constexpr auto kPatience = 10s;

// The state letter of a process ('Z' for one that ended and was not reaped), or 0 once
// it is gone.
char stateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// The live (not ended) processes of a process group.
std::set<pid_t> membersOf(pid_t group) {
  std::set<pid_t> members;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (::getpgid(pid) == group && stateOf(pid) != 'Z' && stateOf(pid) != 0) members.insert(pid);
  }
  return members;
}

template <class Condition>
bool eventually(Condition condition) {
  return testing::eventually(condition, kPatience, 5ms);
}

TEST(EngineProcessTest, StartsInAGroupOfItsOwnAndKillTakesTheWholeGroupDown) {
  EngineProcess process("/bin/sh", {"-c", "sleep 60 & sleep 60 & wait"});
  const pid_t group = process.groupWhileRunning();
  ASSERT_GT(group, 0);
  EXPECT_EQ(::getpgid(group), group);
  EXPECT_NE(group, ::getpgrp());
  ASSERT_TRUE(eventually([&] { return membersOf(group).size() == 3; })) << membersOf(group).size();
  EXPECT_FALSE(process.waitForExit(50ms));  // still running
  process.kill();
  EXPECT_EQ(process.exitStatus(), 128 + SIGKILL);
  EXPECT_EQ(process.groupWhileRunning(), -1);
  EXPECT_TRUE(eventually([&] { return membersOf(group).empty(); }));
}

TEST(EngineProcessTest, AnEndedProcessKeepsItsIdUntilItIsKilledAndReaped) {
  EngineProcess process("/bin/sh", {"-c", "exit 3"});
  const pid_t pid = process.groupWhileRunning();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(process.waitForExit(kPatience), 3);
  // Seen to have ended, not reaped: the id stays ours, so signalling the group cannot
  // reach a process that was given the id since.
  EXPECT_EQ(stateOf(pid), 'Z');
  process.killGroupFromAnotherThread();
  EXPECT_EQ(stateOf(pid), 'Z');
  process.kill();
  EXPECT_EQ(stateOf(pid), 0);  // reaped
  EXPECT_EQ(process.exitStatus(), 3);
  process.kill();  // nothing left to signal: does nothing
  EXPECT_EQ(process.exitStatus(), 3);
}

TEST(EngineProcessTest, StopWaitsForAVoluntaryEndThenKills) {
  EngineProcess quick("/bin/sh", {"-c", "exit 0"});
  quick.stop(kPatience);
  EXPECT_EQ(quick.exitStatus(), 0);
  EngineProcess stubborn("/bin/sleep", {"60"});
  stubborn.stop(20ms);
  EXPECT_EQ(stubborn.exitStatus(), 128 + SIGKILL);
}

TEST(EngineProcessTest, TheChildDiesWithItsParent) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    // A converter that starts an engine and is killed: no destructor runs.
    EngineProcess process("/bin/sleep", {"60"});
    const pid_t child = process.groupWhileRunning();
    (void)!::write(report[1], &child, sizeof child);
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t child = -1;
  ASSERT_EQ(::read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(parent, &status, 0), parent);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(eventually([&] {
    const char state = stateOf(child);
    return state == 0 || state == 'Z';
  })) << "the engine outlived its parent";
}

TEST(EngineProcessTest, AProgramThatCannotRunSaysWhyAndARunToTheEndIsBounded) {
  TempFolder folder;
  const fs::path notExecutable = folder.path() / "engine";
  std::ofstream(notExecutable) << "#!/bin/sh\n";
  const struct {
    std::string program;
    std::u16string reason;
  } cases[] = {{"/nonexistent/engine", u"No such file or directory"},
               {notExecutable.string(), u"Permission denied"}};
  for (const auto& [program, reason] : cases) {
    try {
      EngineProcess cannotRun(program, {});
      ADD_FAILURE() << program << " started";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), failures::kCannotCreateObject);
      EXPECT_EQ(failure.explanation(),
                u"cannot start " + fs::path(program).u16string() + u": " + reason);
    }
  }
  EngineLimits limits;
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(runSupervised("/bin/sh", {"-c", "exit 5"}, {}, {}, limits, now + kPatience), 5);
  try {
    (void)runSupervised("/bin/sleep", {"60"}, {}, {}, limits, now + 100ms);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), failures::kAutomationError);
    EXPECT_EQ(failure.description(), timeLimitReached(limits));
    EXPECT_EQ(failure.ending(), Failure::Ending::kTimeLimit);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - now, kPatience);
}

// The entries of a process's environment.
std::set<std::string> environmentOf(pid_t pid) {
  const std::string text = testing::readAll("/proc/" + std::to_string(pid) + "/environ");
  std::set<std::string> entries;
  for (std::size_t at = 0; at < text.size();) {
    const auto end = text.find('\0', at);
    entries.insert(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return entries;
}

// A caller's descriptor left open and a secret in its environment stay with the caller.
TEST(EngineProcessTest, TheChildIsBornWithOnlyWhatItIsGiven) {
  TempFolder folder;
  const auto log = folder.write("caller.log", "");
  const int logFd = ::open(log.c_str(), O_WRONLY | O_APPEND);  // inherited, as a caller's log
  ASSERT_EQ(::dup2(logFd, 7), 7);
  ::close(logFd);
  const char* lang = std::getenv("LANG");
  const std::string ourLang = lang ? lang : "";
  ::setenv("SECRET_TOKEN", "hush", 1);
  ::setenv("LANG", "C.UTF-8", 1);
  EngineProcess process("/bin/sleep", {"30"}, {"QJBCONV_TEST_SET=given"});
  ::close(7);
  ::unsetenv("SECRET_TOKEN");
  lang ? ::setenv("LANG", ourLang.c_str(), 1) : ::unsetenv("LANG");

  const std::string proc = "/proc/" + std::to_string(process.groupWhileRunning());
  ASSERT_TRUE(eventually([&] {
    std::error_code error;
    return fs::read_symlink(proc + "/exe", error).filename() == "sleep";
  })) << "the program never ran";
  // What it holds once the loader has closed what it opened for itself.
  const auto descriptors = [&] {
    std::set<std::string> found;
    std::error_code error;
    for (fs::directory_iterator it(proc + "/fd", error), end; !error && it != end;
         it.increment(error)) {
      std::error_code gone;
      found.insert(it->path().filename().string() + " " +
                   fs::read_symlink(it->path(), gone).string());
    }
    return found;
  };
  const std::set<std::string> onlyStandard{"0 /dev/null", "1 /dev/null", "2 /dev/null"};
  // Once it sleeps it is done with its start: the files the loader and the locale opened
  // for a moment are closed again.
  ASSERT_TRUE(eventually([&] {
    const std::string call = testing::readAll(proc + "/syscall");
    const std::string number = call.substr(0, call.find(' '));
    return number == std::to_string(SYS_clock_nanosleep) || number == std::to_string(SYS_nanosleep);
  })) << "the program never slept";
  EXPECT_EQ(descriptors(), onlyStandard);
  const auto environment = environmentOf(process.groupWhileRunning());
  EXPECT_TRUE(environment.count("QJBCONV_TEST_SET=given"));
  EXPECT_TRUE(environment.count("LANG=C.UTF-8"));  // the locale is passed on
  for (const auto& entry : environment) EXPECT_FALSE(entry.starts_with("SECRET_TOKEN=")) << entry;
  EXPECT_NE(testing::readAll(proc + "/status").find("Umask:\t0077"), std::string::npos);
}

// Listeners outside the box, in the file system and in the abstract namespace, and the
// environment of another process: an uncontained stand-in reaches all of them, a
// contained one none.
TEST(EngineProcessTest, AContainedProcessReachesNoSocketOrProcessOutsideItsBox) {
  TempFolder folder;
  const std::string stream = (folder.path() / "stream.sock").string();
  const std::string datagram = (folder.path() / "datagram.sock").string();
  const std::string abstract = "qjbconv-test-" + std::to_string(::getpid());
  const posix::UniqueFd listening(testing::bindUnixSocket(stream, SOCK_STREAM));
  const posix::UniqueFd receiving(testing::bindUnixSocket(datagram, SOCK_DGRAM));
  const posix::UniqueFd abstractListening(
      testing::bindUnixSocket(abstract, SOCK_STREAM, /*abstract=*/true));
  ASSERT_TRUE(listening && receiving && abstractListening) << "no listeners";
  const std::string probe = (fs::path(QJBCONV_TEST_BIN_DIR) / "qjbconv_test_reach_probe").string();
  const std::vector<std::string> arguments{stream, abstract, datagram, std::to_string(::getpid())};

  EngineProcess open(probe, arguments);
  EXPECT_EQ(open.waitForExit(kPatience), 1 | 2 | 4 | 8) << "the control could not reach them";

  Containment containment;
  containment.isolateNetwork = true;
  containment.landlockRuleset = makeEngineRuleset({{}, {QJBCONV_TEST_BIN_DIR}});
  containment.filterSockets = true;
  const posix::UniqueFd ruleset(containment.landlockRuleset);
  EngineProcess boxed(probe, arguments, {}, containment);
  ASSERT_TRUE(boxed.networkIsolated() && boxed.filesRestricted() && boxed.socketsFiltered())
      << "this kernel lacks a containment the engine uses (network namespace, Landlock, seccomp)";
  EXPECT_EQ(boxed.waitForExit(kPatience), 0);
}

// A child that takes `mib` MiB once it runs, reporting "ready" on a pipe we read.
std::string hog() {
  return (fs::path(QJBCONV_TEST_BIN_DIR) / "qjbconv_test_memory_hog").string();
}

TEST(SupervisorTest, KillsTheGroupAtTheDeadlineAndSaysSo) {
  auto process = std::make_shared<EngineProcess>("/bin/sleep", std::vector<std::string>{"60"});
  EngineLimits limits;
  limits.time = std::chrono::seconds(7);
  Supervisor supervisor(limits, fixedDeadline(std::chrono::steady_clock::now() + 100ms),
                        [&] { return process; });
  EXPECT_EQ(process->waitForExit(kPatience), 128 + SIGKILL);
  EXPECT_EQ(supervisor.breach(), Supervisor::Breach::kTime);
  EXPECT_EQ(supervisor.reason(), u"time limit of 7 s reached (QJBCONV_TIMEOUT)");
  EXPECT_EQ(supervisor.stopFailure()->ending(), Failure::Ending::kTimeLimit);
}

TEST(SupervisorTest, KillsTheGroupPastTheMemoryLimitAndSaysSo) {
  // Given to the watchdog's thread only once it runs, as a restarted engine is.
  std::mutex processMutex;
  std::shared_ptr<EngineProcess> process;
  EngineLimits limits;
  limits.memoryMiB = 40;
  Supervisor supervisor(
      limits, fixedDeadline(std::chrono::steady_clock::now() + 1h),
      [&] {
        std::lock_guard lock(processMutex);
        return process;
      },
      5ms, 3);
  // The hog grows to 200 MiB, in a group whose other member stays small.
  auto started = std::make_shared<EngineProcess>(
      "/bin/sh", std::vector<std::string>{"-c", "\"$0\" 200 & sleep 60", hog()});
  {
    std::lock_guard lock(processMutex);
    process = started;
  }
  EXPECT_EQ(started->waitForExit(kPatience), 128 + SIGKILL);
  EXPECT_EQ(supervisor.breach(), Supervisor::Breach::kMemory);
  EXPECT_EQ(supervisor.reason(), u"memory limit of 40 MiB reached (QJBCONV_MEMORY_LIMIT)");
  EXPECT_EQ(supervisor.stopFailure()->ending(), Failure::Ending::kMemoryLimit);
}

TEST(SupervisorTest, LeavesAProcessWithinItsLimitsAlone) {
  auto process =
      std::make_shared<EngineProcess>("/bin/sh", std::vector<std::string>{"-c", "\"$0\" 1", hog()});
  EngineLimits limits;
  limits.memoryMiB = 200;
  Supervisor supervisor(
      limits, fixedDeadline(std::chrono::steady_clock::now() + 1h), [&] { return process; }, 1ms,
      2);
  // Many looks, at both the process and its group, while it holds its memory.
  EXPECT_FALSE(process->waitForExit(300ms));
  EXPECT_EQ(supervisor.breach(), Supervisor::Breach::kNone);
  EXPECT_EQ(supervisor.reason(), u"");
}

// Ages a file or folder past the time a starting run may need.
void makeOld(const fs::path& path) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - 1min);
}

TEST(LeasedFolderTest, IsPrivateHeldWhileItLivesAndGoneWhenReleased) {
  TempFolder parent;
  fs::path path;
  {
    LeasedFolder folder(parent.path(), "held-", u"the test folder");
    path = folder.path();
    EXPECT_EQ(path.parent_path(), parent.path());
    EXPECT_TRUE(path.filename().string().starts_with("held-"));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    makeOld(path);
    EXPECT_FALSE(isAbandoned(path));  // its lease is held
    removeAbandonedFolders(parent.path(), {"held-"});
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(LeasedFolderTest, AFolderThatCannotBeMadeNamesItsPlaceAndTheCause) {
  TempFolder parent;
  try {
    LeasedFolder folder(parent.path() / "missing", "x-", u"the temporary folder");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), failures::kCannotCreateObject);
    EXPECT_EQ(failure.explanation(), u"the temporary folder " +
                                         (parent.path() / "missing").u16string() +
                                         u": No such file or directory");
  }
}

TEST(LeasedFolderTest, TheSweepRemovesOnlyOldUnheldFoldersOfOurs) {
  TempFolder parent;
  const auto folderOf = [&](const std::string& name, bool old) {
    const auto path = parent.path() / name;
    fs::create_directory(path);
    std::ofstream(path / ".lease") << "";
    std::ofstream(path / "content") << "x";
    if (old) makeOld(path);
    return path;
  };
  const auto abandoned = folderOf("ours-abandoned", true);
  const auto young = folderOf("ours-young", false);
  const auto others = folderOf("theirs-old", true);
  LeasedFolder held(parent.path(), "ours-held-", u"the test folder");
  makeOld(held.path());
  const auto target = folderOf("target", true);
  fs::create_directory_symlink(target, parent.path() / "ours-link");

  removeAbandonedFolders(parent.path(), {"ours-"});
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(young / "content"));   // may be a run that is starting
  EXPECT_TRUE(fs::exists(others / "content"));  // not ours
  EXPECT_TRUE(fs::exists(held.path()));         // a live run holds it
  EXPECT_TRUE(fs::exists(target / "content"));  // a link is not followed
  EXPECT_TRUE(fs::is_symlink(parent.path() / "ours-link"));
}

TEST(CleanupOnStopTest, AbandoningKillsTrackedEnginesAndRemovesTrackedPaths) {
  TempFolder parent;
  EngineProcess engine("/bin/sleep", {"60"});
  const auto made = parent.path() / "made";
  fs::create_directories(made / "inner");
  track(made);
  const auto forgotten = parent.path() / "forgotten";
  fs::create_directory(forgotten);
  track(forgotten);
  forget(forgotten);

  abandonEverything();
  EXPECT_EQ(engine.waitForExit(kPatience), 128 + SIGKILL);
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::exists(forgotten));
  forget(made);
}

}  // namespace
// A step the process must answer within a bound: past it the group is killed, of a kind
// of its own; a step answered in time leaves it alone.
TEST(SupervisorTest, KillsTheGroupThatDoesNotAnswerAStepInTimeAndSaysSo) {
  auto process = std::make_shared<EngineProcess>("/bin/sleep", std::vector<std::string>{"60"});
  Supervisor supervisor(
      EngineLimits{}, fixedDeadline(std::chrono::steady_clock::now() + 1h), [&] { return process; },
      5ms);
  supervisor.expectAnswerWithin(1s);
  supervisor.answered();
  EXPECT_FALSE(process->waitForExit(1500ms)) << "killed for a step it answered";
  supervisor.expectAnswerWithin(1s);
  EXPECT_EQ(process->waitForExit(kPatience), 128 + SIGKILL);
  EXPECT_EQ(supervisor.breach(), Supervisor::Breach::kUnanswered);
  EXPECT_EQ(supervisor.reason(), u"the engine did not answer within 1 s");
  EXPECT_EQ(supervisor.stopFailure()->ending(), Failure::Ending::kUnanswered);
}

// A watchdog told a shorter period looks at once at that pace, not after the longer wait.
TEST(WatchdogTest, ANewPeriodCountsFromWhenItIsSet) {
  std::atomic<int> ticks{0};
  Watchdog watchdog(24h, [&] {
    ++ticks;
    return true;
  });
  watchdog.setPeriod(1ms);
  EXPECT_TRUE(testing::eventually([&] { return ticks.load() >= 3; }));
}

}  // namespace qjbconv::engine

namespace qjbconv::engine {
namespace {

// A deadline its owner moves binds the supervisor from then on: a spare's engine, which
// waited long for its claim, gets the whole time limit from the claim, and no more.
TEST(SupervisorTest, ADeadlineMovedByItsOwnerBindsFromThen) {
  auto process = std::make_shared<EngineProcess>("/bin/sleep", std::vector<std::string>{"60"});
  const auto deadline =
      std::make_shared<MovableDeadline>(std::chrono::steady_clock::now() + std::chrono::hours(1));
  Supervisor supervisor(
      EngineLimits{}, deadline, [&] { return process; }, std::chrono::milliseconds(5));
  deadline->set(std::chrono::steady_clock::now());
  EXPECT_EQ(process->waitForExit(kPatience), 128 + SIGKILL);
  EXPECT_EQ(supervisor.breach(), Supervisor::Breach::kTime);
}

}  // namespace
}  // namespace qjbconv::engine

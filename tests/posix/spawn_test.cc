#include "posix/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "posix/encoding.h"
#include "posix/posix_error.h"
#include "posix/running_program.h"

namespace qjbconv::posix {
namespace {

namespace fs = std::filesystem;

// The exit status of the child `pid` once it has ended; -1 when it did not exit.
int statusOf(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t spawnShell(const char* script, const SpawnSetUp& setUp) {
  char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script),
                  nullptr};
  char* envp[] = {nullptr};
  return spawn("/bin/sh", argv, envp, setUp);
}

// The child starts as set up: in its folder, its descriptors as given and no others, and
// a session of its own.
TEST(SpawnTest, TheChildStartsAsSetUp) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const int held = ::open("/dev/null", O_RDONLY);  // not close-on-exec: only closeFrom ends it
  ASSERT_GE(held, 3);
  // The session's id is the sixth field of the shell's stat line.
  const std::string script = "test \"$(pwd)\" = / && test ! -e /proc/self/fd/" +
                             std::to_string(held) +
                             " && test \"$(cut -d' ' -f6 /proc/$$/stat)\" -eq $$ &&"
                             " echo here >&2 && exit 7";
  sigset_t toDefault;
  ::sigfillset(&toDefault);
  const pid_t child = spawnShell(script.c_str(), SpawnSetUp()
                                                     .open(0, "/dev/null", O_RDONLY)
                                                     .duplicate(ends[1], 2)
                                                     .closeFrom(3)
                                                     .workIn("/")
                                                     .signalsAsNew(toDefault)
                                                     .newSession());
  ::close(ends[1]);
  ::close(held);
  char said[8] = {};
  const ssize_t got = ::read(ends[0], said, sizeof said - 1);
  ::close(ends[0]);
  EXPECT_EQ(statusOf(child), 7);
  EXPECT_EQ(std::string(said, got > 0 ? static_cast<std::size_t>(got) : 0), "here\n");
}

// A step that fails is named with the program, and the failure carries the system's
// number and text for it.
TEST(SpawnTest, AFailedStepIsNamedWithItsErrno) {
  const struct {
    const char* program;
    std::function<SpawnSetUp()> setUp;
    int error;
    std::u16string step;
  } cases[] = {
      {"/bin/sh", [] { return SpawnSetUp().duplicate(-1, 0); }, EBADF, u"descriptor -1 as 0"},
      {"/bin/sh", [] { return SpawnSetUp().closeFrom(-1); }, EBADF, u"closing descriptors from -1"},
      {"/nowhere/program", [] { return SpawnSetUp(); }, ENOENT, u"its start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    char* argv[] = {const_cast<char*>(c.program), nullptr};
    char* envp[] = {nullptr};
    try {
      const pid_t started = spawn(c.program, argv, envp, c.setUp());
      statusOf(started);
      ADD_FAILURE() << "started";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), failureForErrno(c.error));
      EXPECT_EQ(failure.context(), fromAnsi(c.program) + u" (" + c.step + u")");
      EXPECT_EQ(failure.cause(), systemErrorText(c.error));
    }
  }
}

// The running program is this test's own file, whatever it was started by; its siblings
// are named in its folder.
TEST(RunningProgramTest, IsThisProgramsFileAndNamesItsSiblings) {
  const auto program = runningProgram();
  ASSERT_TRUE(program.has_value());
  EXPECT_EQ(fs::path(*program).parent_path(), fs::canonical(QJBCONV_TEST_BIN_DIR));
  EXPECT_EQ(programBeside("qjbconv-judge"),
            (fs::path(*program).parent_path() / "qjbconv-judge").string());
}

}  // namespace
}  // namespace qjbconv::posix

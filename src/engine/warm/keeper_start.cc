#include "engine/warm/keeper_start.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/utf8.h"
#include "base/warning.h"
#include "engine/uno/profile_cache.h"
#include "engine/warm/user_shelf.h"
#include "posix/environment.h"
#include "posix/posix_error.h"
#include "posix/running_program.h"
#include "posix/spawn.h"
#include "posix/system_log.h"

namespace qjbconv::engine {

std::unique_ptr<posix::SystemLog> sparesLog(std::string tag) {
  return posix::systemLog(std::move(tag),
                          {.folder = [] { return userCacheFolderItself(); }, .name = "keeper.log"});
}

namespace {

constexpr char kKeeperProgram[] = "qjbconv-keeper";

// Starts `program` in a session of its own in the root folder, with nothing of ours but
// /dev/null and signals as new; its id.
pid_t spawnDetached(const std::string& program) {
  const std::vector<std::string> environment = posix::environmentFor(posix::Child::kKeeper);
  std::vector<char*> envp;
  for (const auto& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(kDetachArgument), nullptr};
  sigset_t toDefault;
  ::sigemptyset(&toDefault);
  ::sigaddset(&toDefault, SIGPIPE);
  return posix::spawn(program, argv, envp.data(),
                      posix::SpawnSetUp()
                          .open(0, "/dev/null", O_RDWR)
                          .duplicate(0, 1)
                          .duplicate(0, 2)
                          .closeFrom(3)
                          .workIn("/")
                          .signalsAsNew(toDefault)
                          .newSession());
}

}  // namespace

void startKeeper(posix::SystemLog& log) noexcept {
  try {
    if (!warmSeconds()) return;
    const auto program = posix::programBeside(kKeeperProgram);
    if (!program) {
      log.warn("cannot tell where this program is: no keeper of spares started");
      return;
    }
    startKeeperProgram(*program, log);
  } catch (...) {
    // No spare for the next run: it converts cold.
  }
}

void startKeeperProgram(const std::string& program, posix::SystemLog& log) noexcept {
  try {
    const auto warn = [&](const std::string& line) { log.warn(line); };
    if (!warmSeconds()) return;
    // Read here as well as by the keeper, whose errors go nowhere: a count that does not
    // read is told to the caller who set it.
    (void)sparesToKeep();
    std::string refusal;
    const auto shelf = userShelf(&refusal);
    if (!shelf) return warn(refusal + ": no spare is prepared for the next run");
    // A keeper that runs already goes on alone: another would only find it there and end,
    // at the cost of the processor the next run needs.
    if (keeperRuns(*shelf)) return;
    if (::access(program.c_str(), X_OK) != 0) {
      // A copy of the program without its keeper: the caller who asked for spares is told
      // too, since nothing else would show why none ever serves.
      const std::string missing = "no keeper of spares at " + program + " (" +
                                  toUtf8(posix::systemErrorText(errno)) +
                                  "): warm spares need it beside the program";
      warnOnce(missing);
      return warn(missing);
    }
    pid_t middle = -1;
    try {
      middle = spawnDetached(program);
    } catch (const Failure& failure) {
      return warn("cannot start " + toUtf8(failure.explanation()));
    }
    // It starts the keeper and ends at once: reaped here, it leaves nothing to reap.
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
  } catch (...) {
    // No spare for the next run: it converts cold.
  }
}

}  // namespace qjbconv::engine

#include "engine/warm/keeper_start.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "engine/warm/user_shelf.h"
#include "posix/environment.h"
#include "posix/posix_error.h"
#include "posix/system_log.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;

constexpr char kKeeperProgram[] = "qjbconv-keeper";

// The keeper's program: beside this one's.
std::optional<std::string> keeperProgram() {
  std::array<char, PATH_MAX> self{};
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return std::nullopt;
  return (fs::path(std::string(self.data(), static_cast<std::size_t>(length))).parent_path() /
          kKeeperProgram)
      .string();
}

// Starts `program` in a session of its own in the root folder, with nothing of ours but
// /dev/null and signals as new, without copying this process (a copy of it costs several
// milliseconds); its id, or -1 with errno.
pid_t spawnDetached(const std::string& program) {
  const std::vector<std::string> environment = posix::environmentFor(posix::Child::kKeeper);
  std::vector<char*> envp;
  for (const auto& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(kDetachArgument), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (int error = ::posix_spawn_file_actions_init(&actions); error != 0) {
    errno = error;
    return -1;
  }
  if (int error = ::posix_spawnattr_init(&attributes); error != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    errno = error;
    return -1;
  }
  sigset_t none, defaults;
  ::sigemptyset(&none);
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  int error = 0;
  for (const int step :
       {::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0),
        ::posix_spawn_file_actions_adddup2(&actions, 0, 1),
        ::posix_spawn_file_actions_adddup2(&actions, 0, 2),
        ::posix_spawn_file_actions_addclosefrom_np(&actions, 3),
        ::posix_spawn_file_actions_addchdir_np(&actions, "/"),
        ::posix_spawnattr_setsigmask(&attributes, &none),
        ::posix_spawnattr_setsigdefault(&attributes, &defaults),
        ::posix_spawnattr_setflags(
            &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)}) {
    if (error == 0) error = step;
  }
  pid_t started = -1;
  if (error == 0)
    error = ::posix_spawn(&started, program.c_str(), &actions, &attributes, argv, envp.data());
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  errno = error;
  return error == 0 ? started : -1;
}

}  // namespace

void startKeeper(posix::SystemLog& log) noexcept {
  try {
    if (!warmSeconds()) return;
    const auto program = keeperProgram();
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
    std::string refusal;
    const auto shelf = userShelf(&refusal);
    if (!shelf) return warn(refusal + ": no spare is prepared for the next run");
    // A keeper that runs already goes on alone: another would only find it there and end,
    // at the cost of the processor the next run needs.
    if (keeperRuns(*shelf)) return;
    if (::access(program.c_str(), X_OK) != 0) {
      return warn("no keeper of spares at " + program + " (" +
                  toUtf8(posix::systemErrorText(errno)) +
                  "): warm spares need it beside the program");
    }
    const pid_t middle = spawnDetached(program);
    if (middle < 0) {
      return warn("cannot start " + program + ": " + toUtf8(posix::systemErrorText(errno)));
    }
    // It starts the keeper and ends at once: reaped here, it leaves nothing to reap.
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
  } catch (...) {
    // No spare for the next run: it converts cold.
  }
}

}  // namespace qjbconv::engine

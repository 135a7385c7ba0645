#include "engine/process/judge.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string>

#include "posix/poll_until.h"
#include "posix/unique_fd.h"
#include "posix/write_all.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using posix::UniqueFd;

constexpr char kJudgeProgram[] = "qjbconv-judge";

// Starts the judge with `document` as its input, `answer` as its output, /dev/null for
// its errors, nothing else of ours (no other descriptor, no environment, signals as new);
// its id, or -1.
pid_t spawnJudge(const fs::path& program, Question question, int document, int answer,
                 Clock::time_point deadline) {
  const std::string milliseconds = std::to_string(posix::pollTimeout(deadline));
  const std::string parent = std::to_string(::getpid());
  char* argv[] = {
      const_cast<char*>(program.c_str()),
      const_cast<char*>(question == Question::kSuitsASpare ? kSuitsASpareArgument
                                                           : kSaysItIsPasswordProtectedArgument),
      const_cast<char*>(milliseconds.c_str()), const_cast<char*>(parent.c_str()), nullptr};
  char* envp[] = {nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (::posix_spawnattr_init(&attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t none, defaults;
  ::sigemptyset(&none);
  ::sigfillset(&defaults);
  int error = 0;
  for (const int step :
       {::posix_spawn_file_actions_adddup2(&actions, document, 0),
        ::posix_spawn_file_actions_adddup2(&actions, answer, 1),
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0),
        ::posix_spawn_file_actions_addclosefrom_np(&actions, 3),
        ::posix_spawnattr_setsigmask(&attributes, &none),
        ::posix_spawnattr_setsigdefault(&attributes, &defaults),
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)}) {
    if (error == 0) error = step;
  }
  pid_t started = -1;
  if (error == 0)
    error = ::posix_spawn(&started, program.c_str(), &actions, &attributes, argv, envp);
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? started : -1;
}

// A descriptor of our own at 3 or above, so that the judge's 0 and 1 are set from
// descriptors that none of the others overwrites.
UniqueFd aboveStandard(int fd) {
  return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
}

}  // namespace

fs::path judgeProgram() {
  std::array<char, PATH_MAX> self{};
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return {};
  return fs::path(std::string(self.data(), static_cast<std::size_t>(length))).parent_path() /
         kJudgeProgram;
}

std::optional<bool> askJudge(const fs::path& program, Question question, int document,
                             Clock::time_point deadline) {
  if (program.empty()) return std::nullopt;
  const UniqueFd input = aboveStandard(document);
  int ends[2];
  if (!input || ::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  const UniqueFd read(ends[0]);
  UniqueFd write(ends[1]);
  UniqueFd answerEnd = aboveStandard(write.get());
  if (!answerEnd) return std::nullopt;
  const pid_t judge = spawnJudge(program, question, input.get(), answerEnd.get(), deadline);
  // Only the judge writes now: its end closes the pipe.
  write.reset();
  answerEnd.reset();
  if (judge < 0) return std::nullopt;
  const UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, judge, 0)));
  std::string said;
  bool exited = false;
  // Until it has ended, or the deadline: what it says is kept (more than an answer spoils
  // it), and its end is seen on its pidfd (or, without one, on the pipe's end).
  for (bool open = true; !exited;) {
    const int wait = posix::pollTimeout(deadline);
    if (wait == 0) break;
    pollfd events[2] = {{open ? read.get() : -1, POLLIN, 0}, {ended.get(), POLLIN, 0}};
    const int got = ::poll(events, 2, wait);
    if (got < 0 && errno != EINTR) break;
    if (got <= 0) continue;
    if (events[0].revents != 0) {
      char bytes[16];
      const ssize_t n = ::read(read.get(), bytes, sizeof bytes);
      if (n > 0 && said.size() < 16) said.append(bytes, static_cast<std::size_t>(n));
      if (n == 0) open = false;
      if (n == 0 && !ended) exited = true;  // no pidfd: the pipe's end stands for it
    }
    if (events[1].revents != 0) exited = true;
  }
  // Not reaped yet, so the id is still the judge's own: a kill reaches nobody else.
  if (!exited) ::kill(judge, SIGKILL);
  int status = 0;
  while (::waitpid(judge, &status, 0) < 0 && errno == EINTR) {
  }
  if (exited) {  // what it said before it ended, and was not read yet
    char bytes[16];
    ssize_t n;
    while (said.size() < 16 && (n = ::read(read.get(), bytes, sizeof bytes)) > 0)
      said.append(bytes, static_cast<std::size_t>(n));
  }
  if (!exited || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || said.size() != 1 ||
      (said[0] != '0' && said[0] != '1'))
    return std::nullopt;
  return said[0] == '1';
}

std::optional<bool> askJudgeAbout(const fs::path& program, Question question,
                                  std::string_view bytes, Clock::time_point deadline) {
  const UniqueFd memory(::memfd_create("judged", MFD_CLOEXEC));
  if (!memory || !posix::writeAll(memory.get(), bytes) || ::lseek(memory.get(), 0, SEEK_SET) != 0)
    return std::nullopt;
  return askJudge(program, question, memory.get(), deadline);
}

std::optional<bool> askJudgeAboutFile(const fs::path& program, Question question,
                                      const fs::path& path, Clock::time_point deadline) {
  // Not waiting on a pipe or a device at that name: only a regular file is judged.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return askJudge(program, question, file.get(), deadline);
}

}  // namespace qjbconv::engine

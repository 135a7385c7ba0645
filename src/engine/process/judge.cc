#include "engine/process/judge.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/failure.h"
#include "base/utf8.h"
#include "base/warning.h"
#include "posix/poll_until.h"
#include "posix/posix_error.h"
#include "posix/running_program.h"
#include "posix/spawn.h"
#include "posix/unique_fd.h"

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
  sigset_t every;
  ::sigfillset(&every);
  try {
    return posix::spawn(program.string(), argv, envp,
                        posix::SpawnSetUp()
                            .duplicate(document, 0)
                            .duplicate(answer, 1)
                            .open(2, "/dev/null", O_WRONLY)
                            .closeFrom(3)
                            .signalsAsNew(every));
  } catch (const Failure&) {
    return -1;  // not judged: the document converts as if the judge had said no
  }
}

// A descriptor of our own at 3 or above, so that the judge's 0 and 1 are set from
// descriptors that none of the others overwrites.
UniqueFd aboveStandard(int fd) {
  return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
}

// Whether `judge` has ended; it is left to be reaped.
bool hasEnded(pid_t judge) {
  siginfo_t info{};
  return ::waitid(P_PID, judge, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == judge;
}

// The most a judge says: its verdict, and after a no its reason and the newline that ends it.
constexpr std::size_t kLongestAnswer = 1 + kLongestColdReason + 1;

// The verdict in what the judge said; nothing for anything but an answer to `question`.
std::optional<bool> answerIn(const std::string& said, Question question, std::string* coldBecause) {
  if (said == "1") return true;
  if (said == "0") return false;
  // Only a no to kSuitsASpare says more: a reason of printable characters, to a newline.
  if (question != Question::kSuitsASpare || said.size() < 2 || said.size() > kLongestAnswer ||
      said.front() != '0' || said.back() != '\n')
    return std::nullopt;
  const std::string reason = said.substr(1, said.size() - 2);
  for (const char c : reason) {
    if (c < ' ' || c > '~') return std::nullopt;
  }
  if (coldBecause) *coldBecause = reason;
  return false;
}

}  // namespace

// A copy of the program without its judge still converts, but no warm spare serves it
// and a protected Word 97-2003 document is not told from an unreadable one: the caller is
// told once what is missing and where it was looked for.
fs::path judgeProgram() {
  const auto program = posix::programBeside(kJudgeProgram);
  if (program && ::access(program->c_str(), X_OK) == 0) return *program;
  const std::string why = toUtf8(posix::systemErrorText(errno));
  warnOnce(program ? "no judge of documents at " + *program + " (" + why +
                         "): warm spares serve no run, and a password-protected document is "
                         "not told from one the engine cannot read"
                   : "cannot tell where this program is (" + why + "): no judge of documents");
  return {};
}

std::optional<bool> askJudge(const fs::path& program, Question question, int document,
                             Clock::time_point deadline, std::string* coldBecause) {
  if (program.empty()) return std::nullopt;
  const UniqueFd input = aboveStandard(document);
  int ends[2];
  if (!input || ::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  const UniqueFd read(ends[0]);
  // Read only once it is readable; never waited on otherwise, whatever poll says.
  if (::fcntl(read.get(), F_SETFL, O_NONBLOCK) != 0) return std::nullopt;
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
  // it) until its end closes the pipe, and its end is then seen on its pidfd (without
  // one, the pipe's end stands for it).
  while (posix::awaitReady(read.get(), POLLIN, deadline)) {
    char bytes[64];
    const ssize_t n = ::read(read.get(), bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n > 0) {
      if (said.size() <= kLongestAnswer) said.append(bytes, static_cast<std::size_t>(n));
      continue;
    }
    exited =
        n == 0 && (!ended || (posix::awaitReady(ended.get(), POLLIN, deadline) && hasEnded(judge)));
    break;
  }
  // Not reaped yet, so the id is still the judge's own: a kill reaches nobody else.
  if (!exited) ::kill(judge, SIGKILL);
  int status = 0;
  while (::waitpid(judge, &status, 0) < 0 && errno == EINTR) {
  }
  if (!exited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return answerIn(said, question, coldBecause);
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

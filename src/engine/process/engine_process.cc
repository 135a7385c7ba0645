#include "engine/process/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/failure.h"
#include "base/number_text.h"
#include "base/utf8.h"
#include "engine/process/cleanup_on_stop.h"
#include "engine/process/engine_child.h"
#include "posix/environment.h"
#include "posix/poll_until.h"
#include "posix/posix_error.h"

namespace qjbconv::engine {
namespace {

using namespace std::chrono_literals;
using namespace child_setup;

int decodeStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

Failure cannotRun(const std::string& program, const std::u16string& why) {
  return std::move(Failure(failures::kCannotCreateObject)
                       .in(u"cannot start " + fromUtf8(program).value_or(u"the engine"))
                       .because(why)
                       .as(Failure::Ending::kNotStarted));
}

}  // namespace

EngineProcess::EngineProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment,
                             const Containment& containment)
    : networkIsolated_(containment.isolateNetwork),
      filesRestricted_(containment.landlockRuleset >= 0),
      socketsFiltered_(containment.filterSockets),
      pipesPrivate_(!containment.pipeFolder.empty()) {
  // The passed-on part of our environment, with `environment`'s entries in place of those
  // of the same names.
  const std::vector<std::string> passed =
      posix::environmentFor(posix::Child::kProgram, environment);
  const ChildPlan plan(program, arguments, passed, containment);
  const auto cannotStart = [&](const std::u16string& why) { return cannotRun(program, why); };
  // The child tells through this pipe what it could not set up before it runs the
  // engine; the pipe closes at the exec.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw cannotStart(posix::systemErrorText(errno));

  // The tie made in the child (PR_SET_PDEATHSIG) follows the thread that forks, not the
  // process: the child is killed when this thread ends. Engines are started by a thread
  // that lives as long as they do: in a run, the thread that runs the job; in the keeper,
  // the worker of the spare's slot, which lives until the keeper ends.
  pid_ = ::fork();
  if (pid_ < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw cannotStart(posix::systemErrorText(error));
  }
  if (pid_ == 0) runChild(plan, report[1], report[0]);
  ::close(report[1]);
  ::setpgid(pid_, pid_);  // also from this side, so the group exists before we signal it
  // Our unreaped child: the id is still its own. (Through syscall: glibc 2.36's header
  // for the wrapper lacks C linkage for C++.)
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  track(this);
  const ChildOutcome outcome = readChildReport(report[0]);
  ::close(report[0]);
  networkIsolated_ = networkIsolated_ && outcome.networkIsolated;
  filesRestricted_ = filesRestricted_ && outcome.filesRestricted;
  socketsFiltered_ = socketsFiltered_ && outcome.socketsFiltered;
  pipesPrivate_ = pipesPrivate_ && outcome.pipesPrivate;
  if (!outcome.timedOut && !outcome.failed) return;
  // No destructor runs for a process whose start failed: it is taken down here.
  forget(this);
  kill();  // not reaped yet: the signal reaches our child and nobody else
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  if (outcome.timedOut) {
    throw cannotStart(
        u"its set-up did not end within " +
        numberText(std::chrono::duration_cast<std::chrono::seconds>(kLongestSetUp).count()) +
        u" s");
  }
  const std::u16string reason = posix::systemErrorText(outcome.failed->error);
  if (outcome.failed->step == kExec) throw cannotStart(reason);
  const std::u16string step = outcome.failed->step < std::size(kStepNames)
                                  ? kStepNames[outcome.failed->step]
                                  : u"its start";
  throw cannotStart(u"could not set up " + step + u": " + reason);
}

EngineProcess::~EngineProcess() {
  forget(this);
  kill();
  if (pidfd_ >= 0) ::close(pidfd_);
}

std::optional<int> EngineProcess::exitStatus() {
  std::lock_guard lock(mutex_);
  if (status_ || pid_ <= 0) return status_;
  siginfo_t info{};
  // The kernel's own call, for its fifth argument: the ended process's usage, which tells
  // whether its end came with its processor time used up.
  rusage usage{};
  if (::syscall(SYS_waitid, P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT,
                &usage) != 0) {
    if (errno == ECHILD) status_ = -1;
    return status_;
  }
  if (info.si_pid == pid_) {
    status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    const auto milliseconds = [](const timeval& time) {
      return std::chrono::milliseconds(time.tv_sec * 1000 + time.tv_usec / 1000);
    };
    processorTime_ = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
  }
  return status_;
}

std::chrono::milliseconds EngineProcess::processorTime() {
  std::lock_guard lock(mutex_);
  return processorTime_;
}

std::optional<int> EngineProcess::waitForExit(std::chrono::milliseconds within) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    if (auto status = exitStatus()) return status;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    if (pidfd_ >= 0) {
      (void)posix::awaitReady(pidfd_, POLLIN, std::min(deadline, now + std::chrono::seconds(1)));
    } else {
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          deadline - now, std::chrono::milliseconds(2)));
    }
  }
}

void EngineProcess::stop(std::chrono::milliseconds grace) {
  (void)waitForExit(grace);
  kill();
}

void EngineProcess::killGroupFromAnotherThread() noexcept {
  std::lock_guard lock(mutex_);
  // Not yet reaped: the id is still ours, whether the process runs or has ended.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

void EngineProcess::awaitEndFromAnotherThread(std::chrono::milliseconds limit) const noexcept {
  {
    std::lock_guard lock(mutex_);
    if (pid_ <= 0 || status_) return;
  }
  // Known to the thread that asks since the process was tracked, and open until it is
  // forgotten.
  if (pidfd_ < 0) return;
  (void)posix::awaitReady(pidfd_, POLLIN, std::chrono::steady_clock::now() + limit);
}

pid_t EngineProcess::groupWhileRunning() const noexcept {
  std::lock_guard lock(mutex_);
  return pid_ > 0 && !status_ ? pid_ : -1;
}

void EngineProcess::kill() noexcept {
  std::lock_guard lock(mutex_);
  if (pid_ <= 0) return;
  // The group may hold helpers even after the engine itself has ended.
  ::kill(-pid_, SIGKILL);
  // Only now is the process reaped, and its id free for others: from here on, nothing of
  // ours signals it.
  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (!status_) status_ = reaped == pid_ ? decodeStatus(status) : -1;
  pid_ = -1;
}

}  // namespace qjbconv::engine

#include "platform/posix/engine/engine_process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

#include "base/failure.h"
#include "platform/posix/engine/abandon.h"

namespace qjbconv::engine {
namespace {

using namespace std::chrono_literals;

int decodeStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

constexpr char kNotIsolated = 'N';
constexpr char kFilesNotRestricted = 'F';

// Between fork and exec, async-signal-safe calls only.
bool writeWhole(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// A network namespace of its own holds nothing but a loopback that is down: the engine
// reaches no network. The engine's pipe is a file-system socket, which still works.
// Without the privilege for it, a user namespace of its own grants it.
bool isolateNetwork(const std::string& uidMap, const std::string& gidMap) {
  if (::unshare(CLONE_NEWNET) == 0) return true;
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
  return writeWhole("/proc/self/setgroups", "deny") && writeWhole("/proc/self/uid_map", uidMap) &&
         writeWhole("/proc/self/gid_map", gidMap);
}

bool restrictFiles(int ruleset) {
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
}

}  // namespace

EngineProcess::EngineProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment,
                             const Containment& containment)
    : networkIsolated_(containment.isolateNetwork),
      filesRestricted_(containment.landlockRuleset >= 0) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Our environment with `environment`'s entries in place of those of the same names.
  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view current(*entry);
    bool replaced = false;
    for (const auto& set : environment) {
      const auto name = set.substr(0, set.find('=') + 1);
      replaced = replaced || current.starts_with(name);
    }
    if (!replaced) envp.push_back(*entry);
  }
  for (const auto& set : environment) envp.push_back(const_cast<char*>(set.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();
  // For a user namespace of its own, where the user keeps its own ids.
  const std::string uidMap = std::to_string(::getuid()) + " " + std::to_string(::getuid()) + " 1";
  const std::string gidMap = std::to_string(::getgid()) + " " + std::to_string(::getgid()) + " 1";
  // The child tells through this pipe what it could not set up before it runs the
  // engine; the pipe closes at the exec.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw Failure(failures::kCannotCreateObject);

  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(report[0]);
    ::close(report[1]);
    throw Failure(failures::kCannotCreateObject);
  }
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::setpgid(0, 0);
    // The converter blocks its ending signals for a thread of their own and ignores
    // SIGPIPE; the engine gets the default handling back.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // we died before the tie was made
    ::close(report[0]);
    // Nobody else may reach what the engine makes (its pipe above all).
    ::umask(077);
    if (containment.isolateNetwork && !isolateNetwork(uidMap, gidMap)) {
      ::write(report[1], &kNotIsolated, 1);
    }
    if (containment.landlockRuleset >= 0 && !restrictFiles(containment.landlockRuleset)) {
      ::write(report[1], &kFilesNotRestricted, 1);
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(report[1]);
  ::setpgid(pid_, pid_);  // also from this side, so the group exists before we signal it
  track(this);
  char what;
  for (;;) {
    const ssize_t got = ::read(report[0], &what, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (what == kNotIsolated) networkIsolated_ = false;
    if (what == kFilesNotRestricted) filesRestricted_ = false;
  }
  ::close(report[0]);
}

EngineProcess::~EngineProcess() {
  forget(this);
  kill();
}

std::optional<int> EngineProcess::exitStatus() {
  std::lock_guard lock(mutex_);
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  const pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) status_ = decodeStatus(status);
  if (done < 0 && errno == ECHILD) status_ = -1;
  return status_;
}

void EngineProcess::stop(std::chrono::milliseconds grace) {
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!exitStatus() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  kill();
}

void EngineProcess::killGroupFromAnotherThread() noexcept {
  std::lock_guard lock(mutex_);
  if (pid_ > 0 && !status_) ::kill(-pid_, SIGKILL);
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
  if (!status_) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = decodeStatus(status);
  }
  pid_ = -1;
}

int runToEnd(const std::string& program, const std::vector<std::string>& arguments,
             std::chrono::milliseconds limit, const std::vector<std::string>& environment) {
  EngineProcess process(program, arguments, environment);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto status = process.exitStatus()) {
      process.kill();
      return *status;
    }
    std::this_thread::sleep_for(2ms);
  }
  throw Failure(failures::kCannotCreateObject);
}

}  // namespace qjbconv::engine

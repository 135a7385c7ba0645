#include "platform/posix/engine/engine_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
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

}  // namespace

EngineProcess::EngineProcess(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment) {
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

  pid_ = ::fork();
  if (pid_ < 0) throw Failure(failures::kCannotCreateObject);
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::setpgid(0, 0);
    // The converter blocks its ending signals for a thread of their own; the engine
    // gets the default handling back.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // we died before the tie was made
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);  // also from this side, so the group exists before we signal it
  track(this);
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

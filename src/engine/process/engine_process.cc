#include "engine/process/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/close_range.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>

#include "base/failure.h"
#include "base/number_text.h"
#include "base/utf8.h"
#include "engine/process/cleanup_on_stop.h"
#include "engine/process/landlock.h"
#include "engine/process/socket_filter.h"
#include "posix/environment.h"
#include "posix/poll_until.h"
#include "posix/posix_error.h"

namespace qjbconv::engine {
namespace {

using namespace std::chrono_literals;

int decodeStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// What the child tells through its report pipe before it runs the program: a containment
// this kernel lacks (the run goes on, with a warning), or a step that failed (the child
// ends, and so does the start).
struct ChildReport {
  char kind;
  std::uint8_t step;
  int error;
};
constexpr char kNotIsolated = 'N';
constexpr char kFilesNotRestricted = 'F';
constexpr char kSocketsNotFiltered = 'S';
constexpr char kPipesShared = 'P';
constexpr char kStepFailed = 'X';

enum Step : std::uint8_t {
  kGroup,
  kTie,
  kSignals,
  kNull,
  kDescriptors,
  kPrivileges,
  kExec,
  kFolder
};
constexpr const char16_t* kStepNames[] = {u"its process group",   u"its tie to our life",
                                          u"its signal handling", u"its standard input and output",
                                          u"its descriptors",     u"its privileges",
                                          u"the program",         u"its working folder"};

// The longest the child's set-up between fork and exec may take.
constexpr auto kLongestSetUp = std::chrono::seconds(30);

Failure cannotRun(const std::string& program, const std::u16string& why) {
  return std::move(Failure(failures::kCannotCreateObject)
                       .in(u"cannot start " + fromUtf8(program).value_or(u"the engine"))
                       .because(why)
                       .as(Failure::Ending::kNotStarted));
}

// Between fork and exec, async-signal-safe calls only.
void tell(int pipe, char kind, Step step = kGroup, int error = 0) {
  const ChildReport report{kind, step, error};
  (void)!::write(pipe, &report, sizeof report);
}

[[noreturn]] void failStep(int pipe, Step step) {
  tell(pipe, kStepFailed, step, errno);
  ::_exit(127);
}

// Between fork and exec too: nothing here allocates (a text given as a literal or prepared
// before the fork is only viewed).
bool writeWhole(const char* path, std::string_view text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Namespaces of `kinds` of its own. Without the privilege for them, a user namespace of its
// own grants it, where the user keeps its own ids.
bool enterNamespaces(int kinds, const std::string& uidMap, const std::string& gidMap) {
  if (::unshare(kinds) == 0) return true;
  if (::unshare(CLONE_NEWUSER | kinds) != 0) return false;
  return writeWhole("/proc/self/setgroups", "deny") && writeWhole("/proc/self/uid_map", uidMap) &&
         writeWhole("/proc/self/gid_map", gidMap);
}

// A shared temporary folder to make read-only in the engine's mount namespace, with the
// flags its mount has (a mount namespace of a user namespace must keep them) and the
// folders in it that stay writable. Made before the fork: the child only uses it.
struct SharedFolder {
  std::string path;
  unsigned long mountFlags = 0;
  std::vector<std::string> keptWritable;
};

unsigned long mountFlagsOf(const struct statvfs& info) {
  unsigned long flags = 0;
  if (info.f_flag & ST_NOSUID) flags |= MS_NOSUID;
  if (info.f_flag & ST_NODEV) flags |= MS_NODEV;
  if (info.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (info.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (info.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (info.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return flags;
}

// The engine's runtime makes its pipes in the first of /tmp and /var/tmp it may write
// to, and only when it may write to neither, where it is told: both become read-only.
std::vector<SharedFolder> sharedFoldersToCover(const std::vector<std::filesystem::path>& writable) {
  std::vector<SharedFolder> shared;
  for (const char* path : {"/tmp", "/var/tmp"}) {
    // Followed where it is a link, as the runtime follows it (and as a mount does).
    struct stat info {};
    struct statvfs mount {};
    if (::stat(path, &info) != 0 || !S_ISDIR(info.st_mode) || ::statvfs(path, &mount) != 0)
      continue;
    SharedFolder folder{path, mountFlagsOf(mount), {}};
    const std::string inside = folder.path + "/";
    for (const auto& kept : writable) {
      if (kept.string().starts_with(inside)) folder.keptWritable.push_back(kept.string());
    }
    shared.push_back(std::move(folder));
  }
  return shared;
}

// In the child's own mount namespace. Undoes what it did when a step fails: the engine is
// then kept from the shared folders by what it is told of them instead (see below).
bool makeReadOnly(const std::vector<SharedFolder>& shared) {
  // Nothing done here reaches the mounts of anybody else.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  std::size_t covered = 0;
  bool done = true;
  for (const auto& folder : shared) {
    const char* path = folder.path.c_str();
    if (::mount(path, path, nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      done = false;
      break;
    }
    ++covered;
    for (const auto& kept : folder.keptWritable) {
      done = done && ::mount(kept.c_str(), kept.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
    }
    done = done && ::mount(nullptr, path, nullptr,
                           MS_REMOUNT | MS_BIND | MS_RDONLY | folder.mountFlags, nullptr) == 0;
    if (!done) break;
  }
  if (!done) {
    for (std::size_t i = 0; i < covered; ++i) (void)::umount2(shared[i].path.c_str(), MNT_DETACH);
  }
  return done;
}

bool restrictFiles(int ruleset) {
  return allowOwnProcessEntry(ruleset) && ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
}

// Every descriptor but 0-2 closes at the exec, whatever the caller left open.
bool closeOthersAtExec() {
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return true;
  if (errno != ENOSYS && errno != EINVAL) return false;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  const rlim_t last = limit.rlim_cur == RLIM_INFINITY ? 65536 : limit.rlim_cur;
  for (rlim_t fd = 3; fd < last; ++fd) (void)::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return true;
}

// Everything the child needs, made by the parent before the fork: the child only reads it,
// with async-signal-safe calls, until it runs the program.
struct ChildPlan {
  ChildPlan(const std::string& toRun, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, const Containment& contained)
      : program(toRun),
        containment(contained),
        filter(contained.filterSockets ? unixSocketFilter() : SocketFilter{}),
        noWriteChecks(noWriteChecksFilter()),
        privatePipes(!contained.pipeFolder.empty()),
        shared(privatePipes ? sharedFoldersToCover(contained.writable)
                            : std::vector<SharedFolder>{}),
        pipeFolder(contained.pipeFolder.string()),
        kinds((contained.isolateNetwork ? CLONE_NEWNET : 0) | (privatePipes ? CLONE_NEWNS : 0)),
        uidMap(std::to_string(::getuid()) + " " + std::to_string(::getuid()) + " 1"),
        gidMap(std::to_string(::getgid()) + " " + std::to_string(::getgid()) + " 1"),
        parent(::getpid()) {
    argv.push_back(const_cast<char*>(toRun.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }

  const std::string& program;
  const Containment& containment;
  std::vector<char*> argv, envp;
  SocketFilter filter, noWriteChecks;
  bool privatePipes;
  std::vector<SharedFolder> shared;
  std::string pipeFolder;
  int kinds;
  // For a user namespace of its own, where the user keeps its own ids.
  std::string uidMap, gidMap;
  pid_t parent;
};

// The child, from the fork to the program: only async-signal-safe calls. Each step that
// fails is told through `to` and ends the child; a containment the kernel lacks is told,
// and the program runs without it.
[[noreturn]] void runChild(const ChildPlan& plan, int to, int parentsEnd) {
  const Containment& containment = plan.containment;
  if (::setpgid(0, 0) != 0) failStep(to, kGroup);
  // The converter blocks its ending signals for a thread of their own and ignores
  // SIGPIPE; the engine gets the default handling back.
  sigset_t none;
  ::sigemptyset(&none);
  if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0 || ::signal(SIGPIPE, SIG_DFL) == SIG_ERR)
    failStep(to, kSignals);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failStep(to, kTie);
  if (::getppid() != plan.parent) ::_exit(127);  // we died before the tie was made
  ::close(parentsEnd);
  // Nobody else may reach what the engine makes (its pipe above all).
  ::umask(077);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0)
    failStep(to, kNull);
  if (!closeOthersAtExec()) failStep(to, kDescriptors);
  const bool separated = plan.kinds != 0 && enterNamespaces(plan.kinds, plan.uidMap, plan.gidMap);
  const bool networkSeparated =
      separated || (containment.isolateNetwork && plan.privatePipes &&
                    enterNamespaces(CLONE_NEWNET, plan.uidMap, plan.gidMap));
  if (containment.isolateNetwork && !networkSeparated) tell(to, kNotIsolated);
  // Where no mount namespace makes the shared folders read-only, the engine is told it
  // may not write to them, which sends its pipes to the pipe folder all the same.
  const bool sharedFoldersOpen = plan.privatePipes && (!separated || !makeReadOnly(plan.shared));
  if (plan.privatePipes && ::chdir(plan.pipeFolder.c_str()) != 0) failStep(to, kFolder);
  const bool confined =
      containment.landlockRuleset >= 0 || plan.filter.program || sharedFoldersOpen;
  if (confined && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) failStep(to, kPrivileges);
  if (containment.landlockRuleset >= 0 && !restrictFiles(containment.landlockRuleset))
    tell(to, kFilesNotRestricted);
  if (containment.filterSockets && !installSocketFilter(plan.filter)) tell(to, kSocketsNotFiltered);
  if (sharedFoldersOpen && !installSocketFilter(plan.noWriteChecks)) tell(to, kPipesShared);
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  failStep(to, kExec);
}

// What the child told before it ran the program (or ended), read until its end of the
// pipe closed, under a deadline: its set-up is a few system calls, and one that hangs (a
// folder on a file system that does not answer, say) is not waited for without end.
struct ChildOutcome {
  bool networkIsolated = true, filesRestricted = true, socketsFiltered = true, pipesPrivate = true;
  std::optional<ChildReport> failed;
  bool timedOut = false;
};

ChildOutcome readChildReport(int from) {
  ChildOutcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + kLongestSetUp;
  for (;;) {
    if (!posix::awaitReady(from, POLLIN, deadline)) {
      outcome.timedOut = true;
      return outcome;
    }
    ChildReport got{};
    const ssize_t size = ::read(from, &got, sizeof got);
    if (size < 0 && errno == EINTR) continue;
    if (size != static_cast<ssize_t>(sizeof got)) return outcome;
    if (got.kind == kNotIsolated) outcome.networkIsolated = false;
    if (got.kind == kFilesNotRestricted) outcome.filesRestricted = false;
    if (got.kind == kSocketsNotFiltered) outcome.socketsFiltered = false;
    if (got.kind == kPipesShared) outcome.pipesPrivate = false;
    if (got.kind == kStepFailed) outcome.failed = got;
  }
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
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == ECHILD) status_ = -1;
    return status_;
  }
  if (info.si_pid == pid_) {
    status_ = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  }
  return status_;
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

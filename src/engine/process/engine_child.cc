#include "engine/process/engine_child.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <linux/close_range.h>
#include <sys/resource.h>

#include <cerrno>
#include <string_view>

#include "engine/process/landlock.h"
#include "posix/poll_until.h"

namespace qjbconv::engine::child_setup {
namespace {

// The kinds of a report: a containment the kernel lacks, or a step that failed.
constexpr char kNotIsolated = 'N';
constexpr char kFilesNotRestricted = 'F';
constexpr char kSocketsNotFiltered = 'S';
constexpr char kPipesShared = 'P';
constexpr char kStepFailed = 'X';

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

}  // namespace

// Namespaces of `kinds` of its own. Without the privilege for them, a user namespace of its
// own grants it, where the user keeps its own ids.
bool enterNamespaces(int kinds, const std::string& uidMap, const std::string& gidMap) {
  if (::unshare(kinds) == 0) return true;
  if (::unshare(CLONE_NEWUSER | kinds) != 0) return false;
  // A run that holds a password is not dumpable, which would leave its child's own maps
  // the system's to write; the engine this becomes is dumpable after exec all the same.
  (void)::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
  return writeWhole("/proc/self/setgroups", "deny") && writeWhole("/proc/self/uid_map", uidMap) &&
         writeWhole("/proc/self/gid_map", gidMap);
}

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

ChildPlan::ChildPlan(const std::string& toRun, const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment, const Containment& contained)
    : program(toRun),
      containment(contained),
      filter(contained.filterSockets ? unixSocketFilter() : SocketFilter{}),
      noWriteChecks(noWriteChecksFilter()),
      privatePipes(!contained.pipeFolder.empty()),
      shared(privatePipes ? sharedFoldersToCover(contained.writable) : std::vector<SharedFolder>{}),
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

[[noreturn]] void runChild(const ChildPlan& plan, int to, int parentsEnd) {
  const Containment& containment = plan.containment;
  if (::setpgid(0, 0) != 0) failStep(to, kGroup);
  // The converter blocks its ending signals for a thread of their own and ignores
  // SIGPIPE and SIGXFSZ; the engine gets the default handling back, so that the caller's
  // processor-time and file-size limits end it (and are named as its end) rather than
  // leave it failing on.
  sigset_t none;
  ::sigemptyset(&none);
  if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0 || ::signal(SIGPIPE, SIG_DFL) == SIG_ERR ||
      ::signal(SIGXFSZ, SIG_DFL) == SIG_ERR || ::signal(SIGXCPU, SIG_DFL) == SIG_ERR)
    failStep(to, kSignals);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) failStep(to, kTie);
  if (::getppid() != plan.parent) ::_exit(127);  // we died before the tie was made
  ::close(parentsEnd);
  // Nobody else may reach what the engine makes (its pipe above all).
  ::umask(077);
  // Nor is what it holds (a caller's document, the password that opens it) ever written
  // out as a core file, whatever the caller allows its own processes.
  const rlimit noCore{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &noCore);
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

}  // namespace qjbconv::engine::child_setup

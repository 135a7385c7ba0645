#include "engine/warm/kit_zygote_start.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include "base/utf8.h"
#include "engine/process/cleanup_on_stop.h"
#include "engine/process/leased_folder.h"
#include "engine/uno/installation.h"
#include "engine/uno/profile_cache.h"
#include "posix/environment.h"
#include "posix/running_program.h"
#include "posix/spawn.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;

// The zygote ends as soon as its control socket closes, after ending its children.
constexpr auto kZygoteEndGrace = std::chrono::seconds(5);

[[noreturn]] void notStarted(const std::u16string& cause) {
  throw Failure(failures::kCannotCreateObject)
      .in(u"cannot start the zygote of spares")
      .because(cause)
      .as(Failure::Ending::kNotStarted);
}

class KitZygote final : public ZygoteLink {
 public:
  KitZygote(UniqueFd control, UniqueFd end, pid_t pid, std::unique_ptr<LeasedFolder> folder)
      : ZygoteLink(std::move(control), UniqueFd(::dup(end.get()))),
        pid_(pid),
        end_(std::move(end)),
        tracked_(end_.get()),
        folder_(std::move(folder)) {}
  ~KitZygote() override {
    close();
    pollfd ended{end_.get(), POLLIN, 0};
    if (::poll(&ended, 1, static_cast<int>(kZygoteEndGrace.count() * 1000)) <= 0)
      (void)::syscall(SYS_pidfd_send_signal, end_.get(), SIGKILL, nullptr, 0);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  pid_t pid_;
  UniqueFd end_;
  // A stop of the keeper kills the zygote (whose children end with it) before its folder
  // is removed: nothing is written into the folder while it goes.
  TrackedProcess tracked_;
  std::unique_ptr<LeasedFolder> folder_;  // removed after the zygote has ended
};

// The user's profile as the zygote's own copy: the kit writes into its profile.
fs::path copyProfile(const fs::path& folder) {
  const auto lease =
      leaseProfile(findInstallation(), folder,
                   [](const std::vector<std::string>&, const std::vector<fs::path>&) {
                     return 1;  // the zygote builds no profile of its own
                   });
  const fs::path copy = folder / "config" / "libreoffice" / "4";
  fs::create_directories(copy.parent_path());
  fs::copy(lease->folder(), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  lease->release();
  return copy;
}

}  // namespace

std::unique_ptr<ZygoteLink> startKitZygote() {
  const auto program = posix::programBeside("qjbconv-zygote");
  if (!program || ::access(program->c_str(), X_OK) != 0)
    notStarted(u"no qjbconv-zygote beside the keeper");
  auto folder =
      std::make_unique<LeasedFolder>(temporaryRoot(), kScratchPrefix, u"the temporary folder");
  fs::path profile;
  try {
    profile = copyProfile(folder->path());
  } catch (const Failure& failure) {
    notStarted(u"no profile: " + failure.explanation());
  } catch (const fs::filesystem_error& error) {
    notStarted(u"no profile: " + fromUtf8(error.what()).value_or(u"it could not be copied"));
  }
  const fs::path children = folder->path() / "children", temporary = folder->path() / "tmp";
  fs::create_directory(children);
  fs::create_directory(temporary);
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    notStarted(u"no socket for it");
  UniqueFd ours(pair[0]), theirs(pair[1]);
  std::vector<std::string> arguments{*program, findInstallation().programFolder.string(),
                                     profile.string(), children.string()};
  const auto environment = posix::environmentFor(
      posix::Child::kKeeper, {"XDG_CONFIG_HOME=" + (folder->path() / "config").string(),
                              "TMPDIR=" + temporary.string(), "HOME=" + folder->path().string()});
  std::vector<char*> argv, envp;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix::SpawnSetUp setUp;
  setUp.open(0, "/dev/null", O_RDONLY)
      .open(1, "/dev/null", O_WRONLY)
      .open(2, "/dev/null", O_WRONLY)
      .duplicate(theirs.get(), 3)
      .closeFrom(4)
      .workIn("/");
  const pid_t pid = posix::spawn(*program, argv.data(), envp.data(), setUp);
  UniqueFd end(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!end) {
    (void)::kill(pid, SIGKILL);
    (void)::waitpid(pid, nullptr, 0);
    notStarted(u"no pidfd for it");
  }
  return std::make_unique<KitZygote>(std::move(ours), std::move(end), pid, std::move(folder));
}

}  // namespace qjbconv::engine

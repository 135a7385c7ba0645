#include "engine/zygote/zygote_link.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/close_range.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <vector>

#include "engine/shelf/frames.h"
#include "posix/posix_error.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;

// A request is one short frame, already waiting when the zygote reads it.
constexpr auto kRequestRead = std::chrono::seconds(1);

struct Child {
  pid_t pid;
  UniqueFd pidfd;
  fs::path scratch;
};

void endChild(Child& child, bool kill) {
  if (kill) (void)::syscall(SYS_pidfd_send_signal, child.pidfd.get(), SIGKILL, nullptr, 0);
  while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  std::error_code ignored;
  fs::remove_all(child.scratch, ignored);
}

[[noreturn]] void becomeChild(int channel, const fs::path& scratch, const std::string& word,
                              pid_t zygote, const ZygoteChildMain& childMain) {
  // The child ends with the zygote, whatever it runs.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != zygote) ::_exit(127);
  // Of the zygote's descriptors, its channel alone (as 3) and 0-2.
  if (channel != 3 && ::dup2(channel, 3) != 3) ::_exit(127);
  if (::syscall(SYS_close_range, 4U, ~0U, 0) != 0) ::_exit(127);
  childMain(3, scratch, word);
  ::_exit(127);
}

// Forks one child and hands the keeper its channel and pidfd; false when the keeper is gone.
bool forkChild(int control, const fs::path& scratchRoot, unsigned number, const std::string& word,
               const ZygoteChildMain& childMain, std::vector<Child>& children) {
  const fs::path scratch = scratchRoot / ("child-" + std::to_string(number));
  int pair[2] = {-1, -1};
  const auto refuse = [&](int error) {
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return sendFrame(control, "failed " + std::to_string(error));
  };
  if (::mkdir(scratch.c_str(), 0700) != 0) return refuse(errno);
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return refuse(errno);
  UniqueFd keepersEnd(pair[0]), childsEnd(pair[1]);
  const pid_t zygote = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return refuse(errno);
  if (pid == 0) becomeChild(childsEnd.get(), scratch, word, zygote, childMain);
  childsEnd.reset();
  Child child{pid, UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))), scratch};
  if (!child.pidfd) {
    const int error = errno;
    (void)::kill(pid, SIGKILL);
    child.pidfd.reset();
    endChild(child, false);
    return refuse(error);
  }
  const bool told = sendFrame(control, "forked " + std::to_string(pid), keepersEnd.get()) &&
                    sendFrame(control, "pidfd", child.pidfd.get());
  children.push_back(std::move(child));
  return told;
}

}  // namespace

int serveForks(int control, const fs::path& scratchRoot, const ZygoteChildMain& childMain) {
  std::vector<Child> children;
  unsigned forked = 0;
  for (;;) {
    std::vector<pollfd> watched{{control, POLLIN, 0}};
    for (const auto& child : children) watched.push_back({child.pidfd.get(), POLLIN, 0});
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = children.size(); i-- > 0;) {
      if (watched[i + 1].revents == 0) continue;
      endChild(children[i], false);
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (watched[0].revents == 0) continue;
    Frame request;
    if (receiveFrame(control, std::chrono::steady_clock::now() + kRequestRead, request) !=
            FrameWait::kReceived ||
        !(request.text == "fork" || request.text.starts_with("fork ")) || request.descriptor)
      break;
    const std::string word = request.text.size() > 5 ? request.text.substr(5) : std::string();
    if (!forkChild(control, scratchRoot, ++forked, word, childMain, children)) break;
  }
  for (auto& child : children) endChild(child, true);
  return 0;
}

bool ZygoteLink::broken() {
  if (!broken_ && zygoteEnd_) {
    pollfd ended{zygoteEnd_.get(), POLLIN, 0};
    broken_ = ::poll(&ended, 1, 0) > 0;
  }
  return broken_;
}

void ZygoteLink::breakWith(const std::u16string& cause) {
  broken_ = true;
  control_.reset();
  throw Failure(failures::kCannotCreateObject)
      .in(u"the zygote")
      .because(cause)
      .as(Failure::Ending::kNotStarted);
}

ZygoteChild ZygoteLink::fork(std::chrono::steady_clock::time_point deadline,
                             const std::string& word) {
  if (broken() || !control_) breakWith(u"it has ended");
  if (!sendFrame(control_.get(), word.empty() ? "fork" : "fork " + word))
    breakWith(u"it has ended");
  const auto next = [&](Frame& frame) {
    switch (receiveFrame(control_.get(), deadline, frame)) {
      case FrameWait::kReceived:
        return;
      case FrameWait::kTimedOut:
        breakWith(u"it did not answer in time");
      case FrameWait::kClosed:
        breakWith(u"it has ended");
    }
  };
  Frame forked;
  next(forked);
  int number = 0;
  const std::string_view text = forked.text;
  if (text.starts_with("failed ") && !forked.descriptor &&
      std::from_chars(text.data() + 7, text.data() + text.size(), number).ec == std::errc{}) {
    throw Failure(failures::kCannotCreateObject)
        .in(u"a child of the zygote")
        .because(posix::systemErrorText(number))
        .as(Failure::Ending::kNotStarted);
  }
  ZygoteChild child;
  const auto [end, error] = std::from_chars(text.data() + std::min<std::size_t>(7, text.size()),
                                            text.data() + text.size(), child.pid);
  if (!text.starts_with("forked ") || error != std::errc{} || end != text.data() + text.size() ||
      child.pid <= 0 || !forked.descriptor)
    breakWith(u"it answered what is not an answer");
  child.channel = std::move(forked.descriptor);
  Frame pidfd;
  next(pidfd);
  if (pidfd.text != "pidfd" || !pidfd.descriptor) breakWith(u"it answered what is not an answer");
  child.pidfd = std::move(pidfd.descriptor);
  return child;
}

}  // namespace qjbconv::engine

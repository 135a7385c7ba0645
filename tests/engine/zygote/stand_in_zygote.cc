// A zygote for the tests, with no engine: `stand_in_zygote SCRATCH_ROOT BEHAVIOUR`, its
// control socket as descriptor 3. "serve" forks children that speak a child's words with
// no engine behind them; "nonsense", "silent" and "exit" answer a fork request with what
// is not an answer, with nothing, or by ending.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine/shelf/frames.h"
#include "engine/shelf/handover.h"
#include "engine/zygote/zygote_link.h"

namespace {

using namespace qjbconv::engine;

std::string openDescriptors() {
  std::string list;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
      if (entry->d_name[0] == '.' || std::stoi(entry->d_name) == own) continue;
      list += (list.empty() ? "" : " ") + std::string(entry->d_name);
    }
    ::closedir(fds);
  }
  return list;
}

// A child's words: "ready", two steps of warm-up, an answer to each request (one that
// came without its descriptor is refused), its descriptors on "descriptors" and what its
// keeper's fork request said on "word"; told "refuse" with its fork, it says its start
// failed instead; told "mute", it answers no request.
[[noreturn]] void standInChild(int channel, const std::filesystem::path&, const std::string& word) {
  if (word == "refuse") {
    const qjbconv::Failure failed =
        qjbconv::Failure(qjbconv::failures::kCannotCreateObject, u"not shut in")
            .as(qjbconv::Failure::Ending::kNotStarted);
    (void)sendFrame(channel, encodeAnswer({failed}));
    ::_exit(1);
  }
  if (!sendFrame(channel, "ready")) ::_exit(1);
  int steps = 0;
  for (;;) {
    Frame frame;
    if (receiveFrame(channel, std::chrono::steady_clock::time_point::max(), frame) !=
        FrameWait::kReceived)
      ::_exit(0);
    if (frame.text == "warm") {
      (void)sendFrame(channel, ++steps < 2 ? "step" : "done");
    } else if (frame.text == "word") {
      (void)sendFrame(channel, word);
    } else if (frame.text == "descriptors") {
      (void)sendFrame(channel, openDescriptors());
    } else if (decodeRequest(frame.text)) {
      if (word == "mute") continue;
      ServedAnswer answer;
      if (!frame.descriptor)
        answer.failure = qjbconv::Failure(qjbconv::failures::kInvalidCall, u"no descriptor");
      (void)sendFrame(channel, encodeAnswer(answer));
    } else {
      ::_exit(2);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string behaviour = argv[2];
  // A descriptor of the zygote's own, which no child may hold.
  if (::open("/dev/null", O_RDONLY) < 0) return 1;
  if (behaviour == "serve") return serveForks(3, argv[1], standInChild);
  Frame request;
  if (receiveFrame(3, std::chrono::steady_clock::time_point::max(), request) !=
      FrameWait::kReceived)
    return 1;
  if (behaviour == "nonsense") (void)sendFrame(3, "forked twelve");
  if (behaviour == "silent") ::pause();
  return 0;
}

#pragma once

// The zygote: a process of ours that pre-initialises an engine's libraries once and forks a
// child per spare, on its keeper's word, over the control socket it was started with. A
// child starts from the zygote's memory, so it pays neither the libraries' loading nor the
// configuration's reading, and holds of its own only what it changes.
//
// The link speaks frames (frames.h). The keeper sends "fork" (or "fork WORD": what the
// child is to know, such as the formats its warm-up saves in); the zygote answers
// "forked <pid>" with the child's end of a new socket pair, then "pidfd" with a pidfd of
// the child (readable once it ends), or "failed <errno>". The zygote reaps its children
// and removes each one's scratch folder when it ends; its children end with it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/failure.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {

// What a child of the zygote runs, in the child, right after the fork: `channel` is its end
// of the socket pair to its keeper, `scratch` a folder of its own that the zygote removes
// once it ends, `word` what its keeper's request said. It does not return.
using ZygoteChildMain =
    std::function<void(int channel, const std::filesystem::path& scratch, const std::string& word)>;

// The zygote's loop on `control` (the keeper's socket): forks a child per request, with
// every descriptor of the zygote's closed in it but 0-2 and its channel, and its scratch
// a new folder in `scratchRoot`. Returns once the keeper closes `control` (or sends what
// is not a request); its children are ended then. Single-threaded: a fork copies only the
// calling thread.
int serveForks(int control, const std::filesystem::path& scratchRoot,
               const ZygoteChildMain& childMain);

// A child of the zygote as its keeper holds it.
struct ZygoteChild {
  pid_t pid = -1;
  posix::UniqueFd channel;  // the keeper's end of the child's socket pair
  posix::UniqueFd pidfd;    // readable once the child has ended
};

// The keeper's end of a running zygote.
class ZygoteLink {
 public:
  // `control`: the keeper's end of the zygote's control socket; `zygoteEnd`: readable once
  // the zygote has ended (a pidfd), -1 for none.
  ZygoteLink(posix::UniqueFd control, posix::UniqueFd zygoteEnd)
      : control_(std::move(control)), zygoteEnd_(std::move(zygoteEnd)) {}
  virtual ~ZygoteLink() = default;
  ZygoteLink(const ZygoteLink&) = delete;
  ZygoteLink& operator=(const ZygoteLink&) = delete;

  // A new child, within `deadline`. Failure 429 (of the kind not started) when the zygote
  // has ended, refused, did not answer in time or answered what is not an answer: the
  // link is broken from then on.
  [[nodiscard]] ZygoteChild fork(std::chrono::steady_clock::time_point deadline,
                                 const std::string& word = {});
  // Whether the zygote ended or the link broke.
  [[nodiscard]] bool broken();
  // Closes the control socket, which ends the zygote and its children.
  void close() noexcept {
    control_.reset();
    broken_ = true;
  }

 private:
  [[noreturn]] void breakWith(const std::u16string& cause);

  posix::UniqueFd control_;
  posix::UniqueFd zygoteEnd_;
  bool broken_ = false;
};

}  // namespace qjbconv::engine

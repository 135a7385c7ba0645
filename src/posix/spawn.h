#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace qjbconv::posix {

// How a child started by `spawn` is set up before its program runs: its descriptors, in
// the order the steps are given, its folder, its signals and its session.
class SpawnSetUp {
 public:
  // Opens `path` with `flags` as the child's `fd`.
  SpawnSetUp& open(int fd, std::string path, int flags);
  // Makes the child's `to` a copy of its `from`.
  SpawnSetUp& duplicate(int from, int to);
  // Closes every descriptor of the child from `lowest` on.
  SpawnSetUp& closeFrom(int lowest);
  // Starts the child in `folder`.
  SpawnSetUp& workIn(std::string folder);
  // No signal blocked in the child, and each of `toDefault` handled as by default.
  SpawnSetUp& signalsAsNew(const sigset_t& toDefault);
  // The child leads a session of its own.
  SpawnSetUp& newSession();

 private:
  friend pid_t spawn(const std::string&, char* const[], char* const[], const SpawnSetUp&);
  enum class Kind { kOpen, kDuplicate, kCloseFrom, kWorkIn };
  struct Step {
    Kind kind;
    int fd = -1;
    int other = -1;  // the descriptor copied, or the flags opened with
    std::string path;
  };
  std::vector<Step> steps_;
  bool signalsAsNew_ = false;
  sigset_t toDefault_{};
  bool newSession_ = false;
};

// Starts `program` with `arguments` and `environment` (each ending with a null pointer),
// set up as `setUp` says, without copying this process (a copy costs a large process
// several milliseconds); its id. Failure (of the errno's number) when a step of the set-up
// or the start fails: the step and the program in its context, the system's text as its
// cause.
[[nodiscard]] pid_t spawn(const std::string& program, char* const arguments[],
                          char* const environment[], const SpawnSetUp& setUp);

}  // namespace qjbconv::posix

#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "posix/unique_fd.h"

namespace qjbconv::engine {

// What workers hand back to the keeper's loop: continuations the loop runs on its own
// thread, and a descriptor the loop waits on, readable while any are waiting.
class LoopInbox {
 public:
  LoopInbox();
  LoopInbox(const LoopInbox&) = delete;
  LoopInbox& operator=(const LoopInbox&) = delete;

  [[nodiscard]] int descriptor() const { return ready_.get(); }
  void post(std::function<void()> continuation);
  // The continuations posted so far, in their order; `descriptor` is not readable after.
  [[nodiscard]] std::vector<std::function<void()>> take();

 private:
  posix::UniqueFd ready_;  // eventfd
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
};

// A thread of the keeper's that does the work that blocks (an engine's start and
// connection, a warm-up step), one job at a time, for one spare slot, and lives until the
// keeper ends: the engines it starts are tied to it (their death signal follows the thread
// that forked them), so none is killed while the keeper still keeps or serves it.
class Worker {
 public:
  // A job returns what the loop does with its outcome.
  using Job = std::function<std::function<void()>()>;

  explicit Worker(LoopInbox& inbox);
  ~Worker();  // after the job under way, if any
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs `job` on this worker's thread and posts what it returns to the loop. A job throws
  // nothing: what it raises it hands back in its continuation, for the loop to take as its
  // own. One job at a time: the loop hands the next only once the last one's continuation
  // has run.
  void hand(Job job);

 private:
  void work();

  LoopInbox& inbox_;
  std::mutex mutex_;
  std::condition_variable handed_;
  Job job_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace qjbconv::engine

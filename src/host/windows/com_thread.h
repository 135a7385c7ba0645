#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qjbconv::windows {

// The thread that holds COM for the run. Every call into an automation server is made
// there, and its caller waits only until the conversion's deadline: a server that never
// answers (a dialog nobody sees, a word processor that hangs) then fails the call with the
// time limit's reason (440), and the thread, stuck in the call, is left to the process's
// end, which takes an in-process server with it.
class ComThread {
 public:
  ComThread();
  ~ComThread();
  ComThread(const ComThread&) = delete;
  ComThread& operator=(const ComThread&) = delete;

  // Starts the conversion's clock (the first time only): its deadline is `limit` from now,
  // and until then the calls a busy server rejects are tried again.
  void startClock(std::chrono::seconds limit);

  // Runs `work` on the COM thread and returns when it has, rethrowing its failure; fails
  // with the time limit's reason when it has not ended by the deadline, and at once
  // after that.
  void run(std::function<void()> work);

  // Runs `work` on the COM thread without waiting for it (a release of an object); not
  // at all once the thread is stuck.
  void post(std::function<void()> work);

  // Whether a call outlived the deadline: the server is abandoned.
  [[nodiscard]] bool stuck() const;

  // What to do, once, when a call is found to outlive the deadline (end the server whose
  // call it is), before that call fails; set before the clock starts.
  void onStuck(std::function<void()> action);

  // The deadline, once the clock runs.
  [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> deadline() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace qjbconv::windows

#include "host/windows/com_thread.h"

#include <windows.h>
// windows.h first: the COM headers build on it.
#include <objbase.h>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "base/failure.h"
#include "base/time_limit.h"
#include "host/windows/busy_retry.h"

namespace qjbconv::windows {

struct ComThread::State {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  HANDLE wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  bool stopping = false;
  std::atomic<bool> stuck{false};
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::chrono::seconds limit{0};
  std::function<void()> onStuck;
  std::unique_ptr<BusyRetry> busyRetry;  // the COM thread's own

  ~State() { ::CloseHandle(wake); }

  void push(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    }
    ::SetEvent(wake);
  }

  // The COM thread: runs what it is given, and pumps the messages a single-threaded
  // apartment must while it waits.
  void serve() {
    const bool initialized = SUCCEEDED(::CoInitialize(nullptr));
    for (;;) {
      std::deque<std::function<void()>> ready;
      bool stop = false;
      {
        std::lock_guard lock(mutex);
        ready.swap(tasks);
        stop = stopping;
      }
      for (auto& task : ready) task();
      if (stop && ready.empty()) break;
      ::MsgWaitForMultipleObjects(1, &wake, FALSE, INFINITE, QS_ALLINPUT);
      MSG message;
      while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
    }
    busyRetry.reset();
    if (initialized) ::CoUninitialize();
  }
};

ComThread::ComThread() : state_(std::make_shared<State>()) {
  std::thread([state = state_] { state->serve(); }).detach();
}

ComThread::~ComThread() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  ::SetEvent(state_->wake);
  // A thread that is not stuck ends once it has run what it was given; a stuck one ends
  // with the process. Either way it keeps the state alive as long as it needs it.
}

void ComThread::startClock(std::chrono::seconds limit) {
  if (state_->deadline) return;
  state_->limit = limit;
  state_->deadline = std::chrono::steady_clock::now() + limit;
  post([state = state_.get(), deadline = *state_->deadline] {
    state->busyRetry = std::make_unique<BusyRetry>(deadline);
  });
}

void ComThread::run(std::function<void()> work) {
  const auto timeFailure = [&] {
    return Failure(failures::kAutomationError, timeLimitReached(state_->limit));
  };
  if (state_->stuck) throw timeFailure();
  auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
  auto done = task->get_future();
  state_->push([task] { (*task)(); });
  if (state_->deadline) {
    if (done.wait_until(*state_->deadline) != std::future_status::ready) {
      if (!state_->stuck.exchange(true) && state_->onStuck) state_->onStuck();
      throw timeFailure();
    }
  } else {
    done.wait();
  }
  done.get();
}

void ComThread::post(std::function<void()> work) {
  if (!state_->stuck) state_->push(std::move(work));
}

bool ComThread::stuck() const {
  return state_->stuck;
}

void ComThread::onStuck(std::function<void()> action) {
  state_->onStuck = std::move(action);
}

std::optional<std::chrono::steady_clock::time_point> ComThread::deadline() const {
  return state_->deadline;
}

}  // namespace qjbconv::windows

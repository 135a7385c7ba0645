#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qjbconv::engine {

// Runs `tick` on a thread of its own every `period` until it returns false or the
// watchdog is destroyed (which waits for a running tick to finish). The period may be
// changed while it runs; the next wait is of the new one.
class Watchdog {
 public:
  Watchdog(std::chrono::milliseconds period, std::function<bool()> tick);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void setPeriod(std::chrono::milliseconds period);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::chrono::milliseconds period_;
  std::thread thread_;  // last: it runs from its construction
};

}  // namespace qjbconv::engine

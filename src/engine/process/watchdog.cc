#include "engine/process/watchdog.h"

namespace qjbconv::engine {

Watchdog::Watchdog(std::chrono::milliseconds period, std::function<bool()> tick)
    : period_(period), thread_([this, tick = std::move(tick)] {
        std::unique_lock lock(mutex_);
        for (;;) {
          const auto waiting = period_;
          // A new period cuts the wait short, so that a shorter one counts from now.
          if (wake_.wait_for(lock, waiting, [&] { return stopping_ || period_ != waiting; })) {
            if (stopping_) return;
            continue;
          }
          lock.unlock();
          const bool goOn = tick();
          lock.lock();
          if (!goOn) return;
        }
      }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Watchdog::setPeriod(std::chrono::milliseconds period) {
  {
    std::lock_guard lock(mutex_);
    period_ = period;
  }
  wake_.notify_all();
}

}  // namespace qjbconv::engine

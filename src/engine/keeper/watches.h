#pragma once

#include <poll.h>

#include <functional>
#include <vector>

namespace qjbconv::engine {

// What one wait of the keeper's loop watches: each descriptor with what its owner does
// when it is ready, so that no owner counts on a place among the others'.
class Watches {
 public:
  using Ready = std::function<void(short revents)>;

  // A negative descriptor is passed over, as poll passes it over.
  void add(int fd, short events, Ready ready);
  // Waits until a descriptor is ready or `timeout` milliseconds have passed (-1: no
  // bound), then tells each owner whose descriptor is ready, in the order they were added.
  // Failure when the wait itself fails (but for a signal, which ends it early).
  void wait(int timeout);
  [[nodiscard]] std::size_t size() const { return polled_.size(); }

 private:
  std::vector<pollfd> polled_;
  std::vector<Ready> ready_;
};

}  // namespace qjbconv::engine

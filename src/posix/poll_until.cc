#include "posix/poll_until.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace qjbconv::posix {

using Clock = std::chrono::steady_clock;

int pollTimeout(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

bool awaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const int wait = pollTimeout(deadline);
    if (wait == 0) return false;
    pollfd ready{fd, events, 0};
    const int got = ::poll(&ready, 1, wait);
    if (got > 0 || (got < 0 && errno != EINTR)) return true;
  }
}

bool readyNow(int fd, short events) {
  pollfd ready{fd, events, 0};
  for (;;) {
    const int got = ::poll(&ready, 1, 0);
    if (got >= 0 || errno != EINTR) return got > 0;
  }
}

}  // namespace qjbconv::posix

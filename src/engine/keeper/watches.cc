#include "engine/keeper/watches.h"

#include <cerrno>
#include <system_error>

namespace qjbconv::engine {

void Watches::add(int fd, short events, Ready ready) {
  polled_.push_back({fd, events, 0});
  ready_.push_back(std::move(ready));
}

void Watches::wait(int timeout) {
  if (::poll(polled_.data(), polled_.size(), timeout) < 0) {
    if (errno == EINTR) return;
    throw std::system_error(errno, std::generic_category(), "the keeper's wait");
  }
  for (std::size_t i = 0; i < polled_.size(); ++i) {
    if (polled_[i].revents != 0 && ready_[i]) ready_[i](polled_[i].revents);
  }
}

}  // namespace qjbconv::engine

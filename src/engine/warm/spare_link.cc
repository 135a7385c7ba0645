#include "engine/warm/spare_link.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

namespace qjbconv::engine {

SpareLink::SpareLink(ClaimedEngine claimed, std::chrono::steady_clock::time_point runDeadline)
    : details_(std::move(claimed.details)),
      claim_(std::move(claimed.claim)),
      deadline_(std::min(std::chrono::steady_clock::now() + details_.limits.time, runDeadline)) {}

void SpareLink::awaitNextAttempt() {
  throw end(/*connectionLost=*/true).value_or(engineEndedFailure());
}

// A keeper that ends its engine says why in one line, then closes the connection.
std::optional<Failure> SpareLink::keeperEnd(bool waitForIt) {
  if (!claim_ || keeperSaid_) return keeperSaid_;
  pollfd waiting{claim_.get(), POLLIN, 0};
  if (::poll(&waiting, 1, waitForIt ? 500 : 0) <= 0) return std::nullopt;
  std::string line(1024, '\0');
  const ssize_t got = ::recv(claim_.get(), line.data(), line.size(), MSG_DONTWAIT);
  if (got <= 0) return std::nullopt;
  line.resize(static_cast<std::size_t>(got));
  keeperSaid_ = decodeEnd(line);
  return keeperSaid_;
}

std::optional<Failure> SpareLink::end(bool connectionLost) {
  if (auto said = keeperEnd(connectionLost)) return said;
  if (std::chrono::steady_clock::now() >= deadline_) return timeLimitFailure(details_.limits);
  if (connectionLost) return engineEndedFailure();
  return std::nullopt;
}

}  // namespace qjbconv::engine

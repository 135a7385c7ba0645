#include "engine/warm/served_claim.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <string>

#include "engine/shelf/handover.h"

namespace qjbconv::engine {
namespace {

// How long a run that was told its spare's end has to let the spare go before the keeper
// takes the spare's folders down: it needs no more than to notice.
constexpr auto kLetGo = std::chrono::seconds(10);
// Only a kernel without pidfds (before Linux 5.3) tells an engine's end by a look this
// often.
constexpr auto kLookForAnEndWithoutPidfd = std::chrono::milliseconds(50);

}  // namespace

ServedClaim::ServedClaim(std::unique_ptr<EngineSession> session, OwnEngine& engine,
                         posix::UniqueFd claim)
    : session_(std::move(session)),
      engine_(engine),
      claim_(std::move(claim)),
      until_(Clock::now() + engine.limits().time) {}

void ServedClaim::watch(std::vector<pollfd>& waiting) const {
  waiting.push_back({claim_.get(), POLLIN, 0});
  const int ended = told_ ? -1 : engine_.endDescriptor();
  waiting.push_back({ended, POLLIN, 0});  // a negative descriptor is passed over
}

ServedClaim::Clock::time_point ServedClaim::nextLook() const {
  if (!told_ && engine_.endDescriptor() < 0)
    return std::min(until_, Clock::now() + kLookForAnEndWithoutPidfd);
  return until_;
}

void ServedClaim::tell(Failure end) {
  // The line first: the run reads it as soon as the engine's end reaches it.
  const std::string line = encodeEnd(end);
  (void)::send(claim_.get(), line.data(), line.size(), MSG_NOSIGNAL);
  engine_.awaitEnd(std::chrono::milliseconds(0));  // ended now, if it is not yet
  told_ = std::move(end);
  until_ = Clock::now() + kLetGo;
}

bool ServedClaim::look(const pollfd* watched) {
  if (watched[0].revents != 0) {
    std::array<char, 64> ignored{};
    const ssize_t got = ::recv(claim_.get(), ignored.data(), ignored.size(), MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return true;  // let go
  }
  if (Clock::now() >= until_) {
    if (told_) return true;
    tell(timeLimitFailure(engine_.limits()));
    return false;
  }
  if (told_) return false;
  if (auto stopped = engine_.stopFailure()) {
    tell(std::move(*stopped));
  } else if (engine_.ended()) {
    tell(engineEndedFailure());
  }
  return false;
}

}  // namespace qjbconv::engine

#include "engine/keeper/served_claim.h"

#include <sys/socket.h>

#include "engine/process/limits.h"

namespace qjbconv::engine {
namespace {

// The engine's time limit counts from its claim, which is now.
KeeperClock::TimePoint claimedNow(SpareEngine& engine, const KeeperClock& clock) {
  engine.claimed();
  return clock.now() + engine.limits().time;
}

}  // namespace

ServedClaim::ServedClaim(std::unique_ptr<SpareEngine> engine, posix::UniqueFd claim,
                         LoopInbox& inbox, const KeeperClock& clock, ServingBounds bounds)
    : engine_(std::move(engine)),
      claim_(std::move(claim)),
      inbox_(inbox),
      clock_(clock),
      bounds_(bounds),
      until_(claimedNow(*engine_, clock)),
      since_(clock.now()),
      server_([this] { serve(); }) {}

ServedClaim::~ServedClaim() {
  // Whatever the thread waits for ends: the engine's answer with the engine, a request or
  // the peer's taking an answer with the connection.
  engine_->end();
  ::shutdown(claim_.get(), SHUT_RDWR);
  server_.join();
}

void ServedClaim::enter(Stage stage) {
  {
    std::lock_guard lock(mutex_);
    stage_ = stage;
    since_ = clock_.now();
  }
  inbox_.post([] {});  // the loop looks at its claims' times again
}

void ServedClaim::serve() {
  Frame request;
  while (receiveFrame(claim_.get(), TimePoint::max(), request) == FrameWait::kReceived) {
    enter(Stage::kServing);
    ServedAnswer answered = answer(request);
    {
      std::lock_guard lock(mutex_);
      // An end the loop told is what the run learns, rather than the failure it caused.
      if (told_) answered = ServedAnswer{told_};
    }
    enter(Stage::kAnswering);
    if (!sendFrame(claim_.get(), encodeAnswer(answered))) break;
    enter(Stage::kAwaitingRequest);
  }
  enter(Stage::kOver);
}

ServedAnswer ServedClaim::answer(const Frame& frame) {
  const auto request = decodeRequest(frame.text);
  if (!request) return {Failure(failures::kInvalidCall, u"not a request for a spare")};
  try {
    return engine_->serve(*request, frame.descriptor.get());
  } catch (const Failure& failure) {
    return {failure};
  } catch (...) {
    return {engineEndedFailure()};
  }
}

void ServedClaim::watch(Watches& watches) {
  if (ended_) return;  // only the thread's end is awaited, through the inbox
  watches.add(claim_.get(), POLLRDHUP, [this](short) { runGone_ = true; });
  if (!told_) watches.add(engine_->endDescriptor(), POLLIN, {});
}

ServedClaim::TimePoint ServedClaim::nextLook() const {
  if (ended_) return TimePoint::max();
  std::lock_guard lock(mutex_);
  auto next = told_ ? letGoBy_ : until_;
  if (stage_ == Stage::kAwaitingRequest) next = std::min(next, since_ + bounds_.request);
  if (stage_ == Stage::kAnswering) next = std::min(next, since_ + bounds_.answer);
  if (!told_ && engine_->endDescriptor() < 0)
    next = std::min(next, clock_.now() + kLookForAnEndWithoutPidfd);
  return next;
}

void ServedClaim::look() {
  if (ended_) return;
  if (runGone_) return letGo({});
  const auto now = clock_.now();
  Stage stage;
  TimePoint since;
  bool told;
  {
    std::lock_guard lock(mutex_);
    stage = stage_;
    since = since_;
    told = told_.has_value();
  }
  if (stage == Stage::kOver) return letGo({});
  if (told) {
    if (now >= letGoBy_)
      letGo("the run told its spare's end did not let it go within " + secondsText(bounds_.letGo));
    return;
  }
  if (stage == Stage::kAwaitingRequest && now >= since + bounds_.request)
    return letGo("the run that claimed a spare sent no request within " +
                 secondsText(bounds_.request));
  if (stage == Stage::kAnswering && now >= since + bounds_.answer)
    return letGo("the run that claimed a spare took no answer within " +
                 secondsText(bounds_.answer));
  if (now >= until_) return tell(timeLimitFailure(engine_->limits()));
  if (auto stopped = engine_->stopFailure()) return tell(std::move(*stopped));
  if (engine_->ended()) tell(engineEndedFailure());
}

bool ServedClaim::over() const {
  std::lock_guard lock(mutex_);
  return stage_ == Stage::kOver;
}

std::optional<Failure> ServedClaim::told() const {
  std::lock_guard lock(mutex_);
  return told_;
}

void ServedClaim::tell(Failure end) {
  {
    std::lock_guard lock(mutex_);
    told_ = std::move(end);
  }
  engine_->end();  // a request under way fails now, and is answered with the end told
  letGoBy_ = clock_.now() + bounds_.letGo;
}

void ServedClaim::letGo(std::string why) {
  whyLetGo_ = std::move(why);
  ended_ = true;
  engine_->end();
  ::shutdown(claim_.get(), SHUT_RDWR);
}

}  // namespace qjbconv::engine

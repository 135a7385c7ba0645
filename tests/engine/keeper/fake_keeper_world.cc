#include "engine/keeper/fake_keeper_world.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "engine/process/limits.h"

namespace qjbconv::engine::testing {
namespace {

void signal(int eventFd) {
  const std::uint64_t one = 1;
  (void)!::write(eventFd, &one, sizeof one);
}

void drain(int eventFd) {
  std::uint64_t count = 0;
  (void)!::read(eventFd, &count, sizeof count);
}

}  // namespace

FakeClock::FakeClock()
    // Far from the epoch, so that a time before "now" never underflows.
    : at_(std::chrono::duration_cast<TimePoint::duration>(std::chrono::hours(1000)).count()),
      moved_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

FakeClock::TimePoint FakeClock::now() const {
  return TimePoint(TimePoint::duration(at_.load()));
}

int FakeClock::timeoutFor(TimePoint next) const {
  return next <= now() ? 0 : -1;
}

void FakeClock::takeMoves() const {
  const long moves = moves_.load();  // before the drain: a later move signals again
  drain(moved_.get());
  takenInTurn_ = turn_ ? turn_() : 0;
  taken_ = moves;
}

long FakeClock::advance(std::chrono::milliseconds by) {
  at_ += std::chrono::duration_cast<TimePoint::duration>(by).count();
  const long move = ++moves_;
  signal(moved_.get());
  return move;
}

bool FakeClock::takenAndDone(long move) const {
  return taken_.load() >= move && (!turn_ || turn_() > takenInTurn_.load());
}

FakeRuns::FakeRuns() : changes_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

bool FakeRuns::takeChanges() {
  std::uint64_t count = 0;
  return ::read(changes_.get(), &count, sizeof count) > 0;
}

void FakeRuns::set(int count) {
  count_ = count;
  signal(changes_.get());
}

void FakeLog::warn(std::string_view line) {
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

int FakeLog::count(const std::string& part) const {
  std::lock_guard lock(mutex_);
  int found = 0;
  for (const auto& line : lines_) found += line.find(part) != std::string::npos ? 1 : 0;
  return found;
}

std::string FakeLog::all() const {
  std::lock_guard lock(mutex_);
  std::string joined;
  for (const auto& line : lines_) joined += line + "\n";
  return joined;
}

FakeEngineState::FakeEngineState(int count)
    : number(count), endFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void FakeEngineState::endIt(std::optional<Failure> why) {
  {
    std::lock_guard lock(mutex);
    if (ended_) return;
    ended_ = true;
    stopped = std::move(why);
  }
  signal(endFd.get());
  changed.notify_all();
}

void FakeEngineState::letStepsGo() {
  {
    std::lock_guard lock(mutex);
    holdSteps = false;
  }
  changed.notify_all();
}

std::string FakeEngine::details() const {
  return "fake-engine-" + std::to_string(state_->number);
}

bool FakeEngine::warmUpStep(const std::function<bool()>& runWaits) {
  std::unique_lock lock(state_->mutex);
  state_->stepping = true;
  state_->changed.notify_all();
  state_->changed.wait(lock, [&] { return !state_->holdSteps || state_->ended_; });
  state_->stepping = false;
  if (state_->ended_) throw state_->stopped.value_or(engineEndedFailure());
  lock.unlock();
  if (runWaits()) return false;  // stopped before its save, as a real step stops
  lock.lock();
  ++state_->steps;
  return true;
}

bool FakeEngine::warmedUp() const {
  std::lock_guard lock(state_->mutex);
  return state_->steps >= state_->stepsToWarm;
}

std::optional<Failure> FakeEngine::stopFailure() const {
  std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

void FakeEngine::lookSlowly(bool slowly) {
  std::lock_guard lock(state_->mutex);
  state_->slowly = slowly;
}

void FakeEngine::claimed() {
  std::lock_guard lock(state_->mutex);
  ++state_->claimed;
}

ServedAnswer FakeEngine::serve(const ServedRequest&, int) {
  std::unique_lock lock(state_->mutex);
  state_->serving = true;
  state_->changed.notify_all();
  state_->changed.wait(lock, [&] { return !state_->holdRequests || state_->ended_; });
  state_->serving = false;
  if (state_->ended_) return {state_->stopped.value_or(engineEndedFailure())};
  ++state_->served;
  return {};
}

std::unique_ptr<SpareEngine> FakeEngines::start() {
  std::unique_lock lock(mutex_);
  ++asked_;
  released_.wait(lock, [&] { return !hold_ || refuse_; });
  if (refuse_) throw Failure(failures::kAutomationError, u"no more engines in this test");
  if (!failures_.empty()) {
    Failure failure = failures_.front();
    failures_.pop_front();
    throw failure;
  }
  auto state = std::make_shared<FakeEngineState>(static_cast<int>(engines_.size()));
  state->limits = limits;
  engines_.push_back(state);
  return std::make_unique<FakeEngine>(state);
}

void FakeEngines::failNextStarts(std::vector<Failure> failures) {
  std::lock_guard lock(mutex_);
  failures_.insert(failures_.end(), failures.begin(), failures.end());
}

void FakeEngines::holdStarts(bool hold) {
  {
    std::lock_guard lock(mutex_);
    hold_ = hold;
  }
  released_.notify_all();
}

void FakeEngines::refuseStarts() {
  {
    std::lock_guard lock(mutex_);
    refuse_ = true;
  }
  released_.notify_all();
}

int FakeEngines::started() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(engines_.size());
}

int FakeEngines::startsAsked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

std::shared_ptr<FakeEngineState> FakeEngines::engine(int n) const {
  std::lock_guard lock(mutex_);
  return engines_.at(static_cast<std::size_t>(n));
}

int FakeEngines::alive() const {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const auto& state : engines_) count += state->ended() ? 0 : 1;
  return count;
}

}  // namespace qjbconv::engine::testing

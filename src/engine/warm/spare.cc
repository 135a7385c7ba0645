#include "engine/warm/spare.h"

#include <filesystem>

#include "engine/process/limits.h"
#include "engine/shelf/handover.h"
#include "engine/uno/installation.h"
#include "posix/ending_signals.h"
#include "posix/environment.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;

// How long a spare's engine may take to answer a step of its warm-up, and to start (a
// first start on a fresh profile does more; within the 60 s after which any engine's
// connection is given up, so that a spare's end is of the kind that is replaced): each
// takes well under a second on an idle machine, but many times that on a loaded one
// (starts past 15 s were seen beside a test suite). One stopped or hung past its bound is
// ended and replaced, rather than holding its core until its time is up.
constexpr auto kStepAnswerBound = std::chrono::seconds(30);
constexpr auto kStartAnswerBound = std::chrono::seconds(45);
}  // namespace

bool unanswered(const Failure& failure) {
  return failure.ending() == Failure::Ending::kUnanswered;
}

bool endedUnanswered(const OwnEngine& engine) {
  const auto stopped = engine.stopFailure();
  return stopped && unanswered(*stopped);
}

void startSpareEngine(Spare& spare, std::chrono::seconds warm,
                      const std::vector<std::int32_t>& recentSaves) {
  auto own = std::make_unique<OwnEngine>(
      findInstallation(), FileAccess{},
      std::chrono::steady_clock::now() + warm + limitsFromEnvironment().time);
  OwnEngine& engine = *own;
  engine.expectAnswerWithin(kStartAnswerBound);
  spare.session = std::make_unique<EngineSession>(std::move(own));
  spare.engine = &engine;
  engine.answered();
  {
    posix::VisibleStep step;
    fs::create_directory(engine.scratch() / kInbox);
  }
  spare.details = encodeDetails({engine.limits(), posix::localeAndZone()});
  spare.warming = std::make_unique<WarmUp>(*spare.session, recentSaves);
}

bool takeWarmUpStep(Spare& spare) {
  spare.engine->expectAnswerWithin(kStepAnswerBound);
  struct Answered {
    OwnEngine& engine;
    ~Answered() { engine.answered(); }
  } answered{*spare.engine};
  return spare.warming->next([&] { return spare.offer->asked(std::chrono::milliseconds(0)); });
}

}  // namespace qjbconv::engine

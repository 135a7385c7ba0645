#include "engine/warm/keeper_conversion.h"

#include <algorithm>

#include "base/run_account.h"
#include "engine/process/staged_file.h"
#include "engine/shelf/frames.h"

namespace qjbconv::engine {

KeeperConversion::KeeperConversion(WarmStart claimed, std::filesystem::path original,
                                   std::chrono::steady_clock::time_point runDeadline)
    : details_(std::move(claimed.engine.details)),
      claim_(std::move(claimed.engine.claim)),
      document_(std::move(claimed.document)),
      name_(std::move(claimed.name)),
      original_(std::move(original)),
      deadline_(std::min(std::chrono::steady_clock::now() + details_.limits.time, runDeadline)) {}

void KeeperConversion::ask(const ServedRequest& request, int descriptor) {
  if (!claim_) throw Failure(failures::kAutomationError, u"the spare was let go");
  if (!sendFrame(claim_.get(), encodeRequest(request), descriptor)) throw engineEndedFailure();
  Frame frame;
  switch (receiveFrame(claim_.get(), deadline_, frame)) {
    case FrameWait::kTimedOut:
      throw timeLimitFailure(details_.limits);
    case FrameWait::kClosed:
      throw engineEndedFailure();
    case FrameWait::kReceived:
      break;
  }
  const auto answer = decodeAnswer(frame.text);
  if (!answer) throw engineEndedFailure();
  if (answer->failure) throw *answer->failure;
}

void KeeperConversion::askNoting(RunStep step, const ServedRequest& request, int descriptor) {
  const auto timing = runAccount().time(step);
  try {
    ask(request, descriptor);
  } catch (const Failure& failure) {
    // The object model opens the document again with an engine of the run's own.
    if (failure.ending() == Failure::Ending::kEngineEnded)
      runAccount().cold(ColdBecause::kSpareEnded);
    throw;
  }
}

void KeeperConversion::open(const std::u16string& password) {
  ServedRequest request;
  request.name = name_;
  request.password = password;
  request.original = original_;
  askNoting(RunStep::kOpen, request, document_.get());
  runAccount().warm();
}

void KeeperConversion::save(const std::filesystem::path& output, std::int32_t code,
                            const PdfExport& pdf) {
  StagedOutput staged(output);
  ServedRequest request;
  request.kind = ServedRequest::Kind::kSave;
  request.output = output;
  request.code = code;
  request.pdf = encodePdfExport(pdf);
  askNoting(RunStep::kSave, request, staged.fd());
  staged.publish();
}

}  // namespace qjbconv::engine

#include "engine/warm/served_claim.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <string>

#include "engine/shelf/sealed_document.h"
#include "engine/uno/document_io.h"
#include "engine/uno/save_formats.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;

// How long a run that was told its spare's end has to let the spare go before the keeper
// takes the spare's folders down: it needs no more than to notice.
constexpr auto kLetGo = std::chrono::seconds(10);
// Only a kernel without pidfds (before Linux 5.3) tells an engine's end by a look this
// often.
constexpr auto kLookForAnEndWithoutPidfd = std::chrono::milliseconds(50);

}  // namespace

ServedClaim::ServedClaim(std::unique_ptr<EngineSession> session, OwnEngine& engine,
                         posix::UniqueFd claim, LoopInbox& inbox)
    : session_(std::move(session)),
      engine_(engine),
      claim_(std::move(claim)),
      inbox_(inbox),
      until_(Clock::now() + engine.limits().time),
      server_([this] { serve(); }) {}

ServedClaim::~ServedClaim() {
  // The thread's wait for a request ends, and so does a request under way, with the engine.
  ::shutdown(claim_.get(), SHUT_RDWR);
  engine_.awaitEnd(std::chrono::milliseconds(0));
  server_.join();
  document_.clear();
}

void ServedClaim::watch(std::vector<pollfd>& waiting) const {
  waiting.push_back({claim_.get(), POLLRDHUP, 0});
  const int ended = told_ ? -1 : engine_.endDescriptor();
  waiting.push_back({ended, POLLIN, 0});  // a negative descriptor is passed over
}

ServedClaim::Clock::time_point ServedClaim::nextLook() const {
  if (!told_ && engine_.endDescriptor() < 0)
    return std::min(until_, Clock::now() + kLookForAnEndWithoutPidfd);
  return until_;
}

void ServedClaim::send(const ServedAnswer& answer) {
  std::lock_guard lock(sending_);
  (void)sendFrame(claim_.get(), encodeAnswer(answer));
}

void ServedClaim::tell(Failure end) {
  // The answer first: the run reads it as soon as the engine's end reaches it.
  send(ServedAnswer{end});
  engine_.awaitEnd(std::chrono::milliseconds(0));  // ended now, if it is not yet
  told_ = std::move(end);
  until_ = Clock::now() + kLetGo;
}

bool ServedClaim::look(const pollfd* watched) {
  // A run that ends, however, lets go at once, even while its request is under way.
  if (letGo_ || (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return true;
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

void ServedClaim::serve() {
  Frame request;
  while (receiveFrame(claim_.get(), Clock::time_point::max(), request) == FrameWait::kReceived) {
    send(answer(request));
  }
  letGo_ = true;
  inbox_.post([] {});  // the loop looks at its claims
}

ServedAnswer ServedClaim::answer(const Frame& frame) {
  try {
    const auto request = decodeRequest(frame.text);
    if (!request) throw Failure(failures::kInvalidCall, u"not a request for a spare");
    if (request->kind == ServedRequest::Kind::kOpen) {
      open(*request, frame.descriptor.get());
    } else {
      save(*request, frame.descriptor.get());
    }
    return {};
  } catch (const Failure& failure) {
    return {failure};
  } catch (...) {
    return {session_->failure(u"the keeper could not serve the request")};
  }
}

// One document per spare, the keeper's own copy in its inbox of the sealed one the run sent.
void ServedClaim::open(const ServedRequest& request, int document) {
  if (document_.is()) throw Failure(failures::kInvalidCall, u"a spare opens one document");
  const fs::path copy = copyIntoInbox(session_->scratch() / kInbox, request.name, document);
  document_ = openDocument(*session_, copy, request.password, request.original);
}

void ServedClaim::save(const ServedRequest& request, int staged) {
  if (!document_.is()) throw Failure(failures::kAutomationError, u"no document is open");
  // A plain file open for writing: a pipe nobody reads would hold the engine's writes.
  struct stat info {};
  const int mode = staged < 0 ? -1 : ::fcntl(staged, F_GETFL) & O_ACCMODE;
  if (staged < 0 || ::fstat(staged, &info) != 0 || !S_ISREG(info.st_mode) ||
      (mode != O_WRONLY && mode != O_RDWR))
    throw Failure(failures::kInvalidCall, u"a save needs the output's file");
  const auto filter = exportFilterFor(request.code);
  if (!filter) throw Failure(failures::kInvalidCall, u"not a format a spare saves in");
  saveDocument(*session_, document_, staged, request.output, *filter);
}

}  // namespace qjbconv::engine

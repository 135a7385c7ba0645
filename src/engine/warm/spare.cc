#include "engine/warm/spare.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/process/limits.h"
#include "engine/shelf/handover.h"
#include "engine/shelf/sealed_document.h"
#include "engine/uno/document_io.h"
#include "engine/uno/installation.h"
#include "engine/uno/save_formats.h"
#include "engine/warm/user_shelf.h"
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

// The engine must answer within `bound` while this lives.
class AnswerWithin {
 public:
  AnswerWithin(OwnEngine& engine, std::chrono::seconds bound) : engine_(engine) {
    engine_.expectAnswerWithin(bound);
  }
  ~AnswerWithin() { engine_.answered(); }
  AnswerWithin(const AnswerWithin&) = delete;
  AnswerWithin& operator=(const AnswerWithin&) = delete;

 private:
  OwnEngine& engine_;
};

}  // namespace

OwnSpare::OwnSpare(std::chrono::seconds warm, const std::vector<std::int32_t>& recentSaves) {
  // Until it is claimed, its time is the warm time and the time limit after it; the claim
  // counts the time limit anew.
  auto own = std::make_unique<OwnEngine>(
      findInstallation(), FileAccess{},
      std::chrono::steady_clock::now() + warm + limitsFromEnvironment().time);
  engine_ = own.get();
  {
    const AnswerWithin starting(*engine_, kStartAnswerBound);
    session_ = std::make_unique<EngineSession>(std::move(own));
  }
  {
    posix::VisibleStep step;
    fs::create_directory(engine_->scratch() / kInbox);
  }
  details_ = encodeDetails({engine_->limits(), posix::localeAndZone()});
  warming_ = std::make_unique<WarmUp>(*session_, recentSaves);
}

OwnSpare::~OwnSpare() {
  document_.clear();
}

bool OwnSpare::warmUpStep(const std::function<bool()>& runWaits) {
  const AnswerWithin step(*engine_, kStepAnswerBound);
  return warming_->next(runWaits);
}

void OwnSpare::claimed() {
  engine_->countTimeFromNow();
}

ServedAnswer OwnSpare::serve(const ServedRequest& request, int descriptor) {
  try {
    if (request.kind == ServedRequest::Kind::kOpen) {
      open(request, descriptor);
    } else {
      save(request, descriptor);
    }
    return {};
  } catch (const Failure& failure) {
    return {failure};
  } catch (...) {
    return {session_->failure(u"the keeper could not serve the request")};
  }
}

// One document per spare, the keeper's own copy in its inbox of the sealed one the run sent.
void OwnSpare::open(const ServedRequest& request, int document) {
  if (document_.is()) throw Failure(failures::kInvalidCall, u"a spare opens one document");
  fs::path copy;
  try {
    copy = copyIntoInbox(session_->scratch() / kInbox, request.name, document);
  } catch (Failure& failure) {
    // The spare could not take the document (its folder, its descriptors, its memory):
    // not the document's doing, so the run converts it as it would without a spare.
    throw std::move(failure).as(Failure::Ending::kEngineEnded);
  }
  document_ = openDocument(*session_, copy, request.password, request.original);
}

void OwnSpare::save(const ServedRequest& request, int staged) {
  if (!document_.is()) throw Failure(failures::kAutomationError, u"no document is open");
  // A plain file open for writing: a pipe nobody reads would hold the engine's writes.
  struct stat info {};
  const int mode = staged < 0 ? -1 : ::fcntl(staged, F_GETFL) & O_ACCMODE;
  if (staged < 0 || ::fstat(staged, &info) != 0 || !S_ISREG(info.st_mode) ||
      (mode != O_WRONLY && mode != O_RDWR))
    throw Failure(failures::kInvalidCall, u"a save needs the output's file");
  auto filter = exportFilterFor(request.code);
  if (!filter) throw Failure(failures::kInvalidCall, u"not a format a spare saves in");
  const auto pdf = decodePdfExport(request.pdf);
  if (!pdf) throw Failure(failures::kInvalidCall, u"not PDF settings a spare knows");
  filter->pdf = *pdf;
  saveDocument(*session_, document_, staged, request.output, *filter);
}

std::unique_ptr<SpareEngine> OwnSpares::start() {
  return std::make_unique<OwnSpare>(warm_, recentSaveFormats(shelf_));
}

}  // namespace qjbconv::engine

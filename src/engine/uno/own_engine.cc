#include "engine/uno/own_engine.h"

#include "base/number_text.h"
#include "base/warning.h"
#include "engine/process/cleanup_on_stop.h"
#include "engine/uno/pipe_names.h"
#include "engine/uno/word_fonts.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kConnectLimit = 60s;  // a first start also builds the profile template
constexpr int kRestartsAllowed = 2;

[[maybe_unused]] constexpr char kNotIsolatedFromNetwork[] =
    "the engine is not isolated from the network";
[[maybe_unused]] constexpr char kFilesNotRestricted[] =
    "the engine's access to files is not restricted";
[[maybe_unused]] constexpr char kSocketsNotFiltered[] =
    "the engine is not kept from connecting to local sockets";
constexpr char kPipesShared[] = "the engine's pipes are in the shared temporary folder";

bool anyExists(const std::vector<fs::path>& paths) {
  std::error_code ignored;
  for (const auto& path : paths) {
    if (fs::exists(path, ignored)) return true;
  }
  return false;
}

}  // namespace

OwnEngine::OwnEngine(const Installation& installation, FileAccess access,
                     std::chrono::steady_clock::time_point deadline)
    : installation_(installation),
      pipeName_(newConnectionPipeName()),
      access_(std::move(access)),
      limits_(limitsFromEnvironment()),
      deadline_(std::make_shared<MovableDeadline>(deadline)) {
  // Said at once, before any of an engine's work fails on it in some other way.
  if (auto tooSmall = callersLimitBelowNeeds(limits_.inherited)) throw std::move(*tooSmall);
  try {
    scratch_ =
        std::make_unique<LeasedFolder>(temporaryRoot(), kScratchPrefix, u"the temporary folder");
    scratchPath_ = scratch_->path();
    profile_ = leaseProfile(
        installation_, scratch(),
        [this](const std::vector<std::string>& arguments, const std::vector<fs::path>& writable) {
          return runToItsEnd(arguments, writable);
        });
    access_.writable.push_back(profile_->folder());
    // Left by an engine killed on this profile; the lease says nobody else uses it.
    removeInstancePipesOf(profile_->folder());
    // The engine takes a while to come up; meanwhile we sweep away what earlier runs left
    // when they were killed and nobody uses any more.
    start();
    removeAbandonedPipes();
    removeAbandonedFolders(temporaryRoot(), {kScratchPrefix}, removeEnginePipesOfProfilesIn);
    supervisor_ = std::make_unique<Supervisor>(limits_, deadline_, [this] {
      std::lock_guard lock(processMutex_);
      return process_;
    });
    giveUpConnecting_ =
        std::min(this->deadline(), std::chrono::steady_clock::now() + kConnectLimit);
  } catch (...) {
    shutDown();  // no destructor runs for an engine that never came up
    throw;
  }
}

OwnEngine::~OwnEngine() {
  shutDown();
}

bool OwnEngine::ended() {
  std::lock_guard lock(processMutex_);
  return !process_ || process_->exitStatus().has_value();
}

int OwnEngine::endDescriptor() {
  std::lock_guard lock(processMutex_);
  return process_ ? process_->endDescriptor() : -1;
}

std::optional<Failure> OwnEngine::stopFailure() const {
  return supervisor_ ? supervisor_->stopFailure() : stoppedFor_;
}

std::optional<Failure> OwnEngine::end(bool connectionLost) {
  if (process_ && connectionLost) (void)process_->waitForExit(500ms);
  if (auto stopped = stopFailure()) return stopped;
  if (const auto status = process_ ? process_->exitStatus() : std::nullopt)
    return engineEndedFailure(*status, process_->processorTime());
  return std::nullopt;
}

// Looking for the pipe costs far less than a connection attempt, and the engine needs
// both cores while it starts. Nothing tells when the engine begins to listen (its socket
// exists a moment before it does), so the session looks again after each wait below,
// which its end cuts short.
bool OwnEngine::mayAnswer() {
  return anyExists(pipeFiles(pipe().folder, pipeName_));
}

EnginePipe OwnEngine::pipe() {
  std::lock_guard lock(processMutex_);
  const bool isPrivate = process_ && process_->pipesPrivate();
  return {isPrivate ? scratchPath_ : fs::path(kSharedPipeFolder), pipeName_,
          process_ ? process_->groupWhileRunning() : -1};
}

void OwnEngine::awaitNextAttempt() {
  if (!process_) throw end(true).value_or(engineEndedFailure());
  if (const auto status = process_->exitStatus()) {
    if (*status == kRestartRequested && !stopFailure() && restarts_++ < kRestartsAllowed) {
      start();
      return;
    }
    // A limit reached, or the engine's unexpected end.
    throw end(false).value_or(engineEndedFailure(*status, process_->processorTime()));
  }
  if (std::chrono::steady_clock::now() > giveUpConnecting_) {
    process_->kill();
    if (giveUpConnecting_ == deadline()) throw timeLimitFailure(limits_);
    throw Failure(failures::kCannotCreateObject)
        .in(u"cannot start the engine")
        .because(
            u"it did not answer within " +
            numberText(std::chrono::duration_cast<std::chrono::seconds>(kConnectLimit).count()) +
            u" s")
        .as(Failure::Ending::kNotStarted);
  }
  // Wakes at once when the engine ends.
  (void)process_->waitForExit(2ms);
}

void OwnEngine::awaitEnd(std::chrono::milliseconds grace) {
  if (process_) process_->stop(grace);
}

void OwnEngine::shutDown() noexcept {
  if (supervisor_) {
    stoppedFor_ = supervisor_->stopFailure();
    supervisor_.reset();
  }
  if (process_) process_->kill();
  // Only the sockets the engine made there: the names are anybody's to take.
  for (const auto& pipe : sharedPipes_) {
    removeIfNobodyListens(pipe, /*evenIfYoung=*/true);
    engine::forget(pipe);
  }
  if (profile_) {
    profile_->release();
    profile_.reset();  // another run may take the shared profile from here on
  }
  scratch_.reset();
}

// The engine's environment: its temporary files, any cache of its libraries and whatever
// it keeps in a home go to the scratch folder, the one place besides its profile where
// it may write (the profile outlives the run, and is shared with later ones).
std::vector<std::string> OwnEngine::environment() const {
  const std::string scratchFolder = scratch().string();
  std::vector<std::string> environment = {
      "TMPDIR=" + scratchFolder, "XDG_CACHE_HOME=" + scratchFolder, "HOME=" + scratchFolder};
  // Our fonts' settings take the place of the system's, which they include.
  if (const auto fonts = wordFontSettings()) environment.push_back("FONTCONFIG_FILE=" + *fonts);
  return environment;
}

// What keeps an engine of ours from the rest of the machine, for an engine that may touch
// `access` besides the scratch folder; warns once when the kernel lacks a part of it.
// Its pipes are made in the scratch folder whatever the build: no other user may take or
// block their names. The caller closes the Landlock ruleset.
Containment OwnEngine::containment(FileAccess access) const {
  Containment containment;
  access.writable.push_back(scratch());
  if (const auto fonts = wordFontSettings()) access.readable.emplace_back(*fonts);
  containment.pipeFolder = scratch();
  containment.writable = access.writable;
#ifndef QJBCONV_UNCONTAINED_FOR_BENCHMARKS
  containment.isolateNetwork = true;
  containment.landlockRuleset = makeEngineRuleset(access);
  containment.filterSockets = true;
#endif
  return containment;
}

void OwnEngine::warnAboutWhatIsMissing([[maybe_unused]] const EngineProcess& process,
                                       [[maybe_unused]] const Containment& containment) {
  if (!process.pipesPrivate()) warnOnce(kPipesShared);
#ifndef QJBCONV_UNCONTAINED_FOR_BENCHMARKS
  if (!process.networkIsolated()) warnOnce(kNotIsolatedFromNetwork);
  if (containment.landlockRuleset < 0 || !process.filesRestricted()) warnOnce(kFilesNotRestricted);
  if (!process.socketsFiltered()) warnOnce(kSocketsNotFiltered);
#endif
}

int OwnEngine::runToItsEnd(const std::vector<std::string>& arguments,
                           const std::vector<fs::path>& writable) {
  FileAccess access;
  access.writable = writable;
  const Containment contained = containment(access);
  const posix::UniqueFd closeRuleset(contained.landlockRuleset);
  return runSupervised(installation_.program().string(), arguments, environment(), contained,
                       limits_, deadline());
}

void OwnEngine::start() {
  auto arguments = engineArguments(profile_->folder());
  arguments.push_back("--accept=pipe,name=" + pipeName_ + ";urp;StarOffice.ComponentContext");
  const Containment contained = containment(access_);
  const posix::UniqueFd closeRuleset(contained.landlockRuleset);
  auto process = std::make_shared<EngineProcess>(installation_.program().string(), arguments,
                                                 environment(), contained);
  warnAboutWhatIsMissing(*process, contained);
  if (!process->pipesPrivate() && sharedPipes_.empty()) {
    // Made where anybody may make files: they are removed when ours, on every way out.
    sharedPipes_ = pipeFiles(kSharedPipeFolder, pipeName_);
    for (const auto& pipe : pipeFiles(kSharedPipeFolder, instancePipeName(profile_->folder())))
      sharedPipes_.push_back(pipe);
    for (const auto& pipe : sharedPipes_) track(pipe);
  }
  std::lock_guard lock(processMutex_);
  process_ = std::move(process);
}

}  // namespace qjbconv::engine

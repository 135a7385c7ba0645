#include "engine/uno/engine_session.h"

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <poll.h>
#include <sys/socket.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "base/number_text.h"
#include "base/utf8.h"
#include "engine/process/cleanup_on_stop.h"
#include "engine/process/process_memory.h"
#include "engine/uno/pipe_names.h"
#include "engine/uno/uno_bootstrap.h"
#include "engine/uno/uno_support.h"
#include "engine/word/word_application.h"
#include "host/posix/system/unique_fd.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;
using namespace std::chrono_literals;

constexpr auto kConnectLimit = 60s;  // a first start also builds the profile template
constexpr auto kQuitGrace = 3s;
constexpr int kRestartsAllowed = 2;

// Engines still running, so that an ending process can take them down with it.
std::mutex liveMutex;
std::set<EngineSession*> liveEngines;

[[maybe_unused]] constexpr char kNotIsolatedFromNetwork[] =
    "the engine is not isolated from the network";
[[maybe_unused]] constexpr char kFilesNotRestricted[] =
    "the engine's access to files is not restricted";
[[maybe_unused]] constexpr char kSocketsNotFiltered[] =
    "the engine is not kept from connecting to local sockets";

// One line on standard error per kind of warning and run: the containment asked for could
// not be set up, and the run goes on without it.
[[maybe_unused]] void warnOnce(const char* warning) {
  static std::mutex mutex;
  static std::set<std::string> given;
  std::lock_guard lock(mutex);
  if (!given.insert(warning).second) return;
  std::fprintf(stderr, "qjbconv: warning: %s\n", warning);
  std::fflush(stderr);
}

bool anyExists(const std::vector<fs::path>& paths) {
  std::error_code ignored;
  for (const auto& path : paths) {
    if (fs::exists(path, ignored)) return true;
  }
  return false;
}

void removeAll(const std::vector<fs::path>& paths) noexcept {
  std::error_code ignored;
  for (const auto& path : paths) fs::remove(path, ignored);
}

}  // namespace

EngineSession::EngineSession(FileAccess access, std::chrono::seconds waitForClaim)
    : installation_(findInstallation()),
      pipeName_(newConnectionPipeName()),
      access_(std::move(access)),
      limits_(limitsFromEnvironment()),
      deadline_(std::chrono::steady_clock::now() + waitForClaim + limits_.time) {
  {
    std::lock_guard lock(liveMutex);
    liveEngines.insert(this);
  }
  for (const auto& pipe : pipeFiles(pipeName_)) track(pipe);
  comeUp([this] {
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
    for (const auto& pipe : pipeFiles(instancePipeName(profile_->folder()))) track(pipe);
    // The engine takes a while to come up; meanwhile we sweep away what earlier runs left
    // when they were killed and nobody uses any more, and start our own UNO environment.
    start();
    removeAbandonedPipes();
    removeAbandonedFolders(temporaryRoot(), {kScratchPrefix}, removeEnginePipesOfProfilesIn);
    supervisor_ = std::make_unique<Supervisor>(limits_, deadline_, [this] {
      std::lock_guard lock(processMutex_);
      return process_;
    });
    connect(localContext(installation_));
  });
}

EngineSession::EngineSession(ClaimedEngine claimed)
    : installation_(findInstallation()),
      pipeName_(std::move(claimed.pipeName)),
      scratchPath_(std::move(claimed.scratch)),
      claim_(std::move(claimed.claim)),
      limits_(claimed.limits),
      deadline_(std::chrono::steady_clock::now() + limits_.time) {
  {
    std::lock_guard lock(liveMutex);
    liveEngines.insert(this);
  }
  comeUp([this] { connect(localContext(installation_)); });
}

void EngineSession::comeUp(const std::function<void()>& steps) {
  try {
    steps();
  } catch (Failure& failure) {
    // What could not be made or reached says so; the line says it was the engine's start.
    if (failure.number() == failures::kCannotCreateObject && !failure.context().empty())
      failure.in(u"cannot start the engine: " + failure.context());
    retire();
    throw;
  } catch (...) {
    retire();  // no destructor runs for an engine that never came up
    throw;
  }
}

EngineSession::~EngineSession() {
  retire();
}

bool EngineSession::ended() {
  std::lock_guard lock(processMutex_);
  return !process_ || process_->exitStatus().has_value();
}

// A keeper that ended its engine says why in one line, then closes the connection.
std::u16string EngineSession::reasonFromKeeper(bool waitForIt) {
  if (!claim_ || !keeperReason_.empty()) return keeperReason_;
  pollfd waiting{claim_.get(), POLLIN, 0};
  if (::poll(&waiting, 1, waitForIt ? 500 : 0) <= 0) return {};
  std::string line(256, '\0');
  const ssize_t got = ::recv(claim_.get(), line.data(), line.size(), MSG_DONTWAIT);
  if (got <= 0) return {};
  line.resize(static_cast<std::size_t>(got));
  if (const auto end = line.find('\n'); end != std::string::npos) line.resize(end);
  keeperReason_ = fromUtf8(line).value_or(u"");
  return keeperReason_;
}

const Reference<css::uno::XComponentContext>& EngineSession::context() {
  if (!context_.is()) throw failure(u"the engine is no longer connected");
  return context_;
}

const Reference<css::frame::XDesktop2>& EngineSession::desktop() {
  if (!desktop_.is()) throw failure(u"the engine is no longer connected");
  return desktop_;
}

Reference<css::uno::XInterface> EngineSession::create(const char* service) {
  auto& ctx = context();
  return ctx->getServiceManager()->createInstanceWithContext(
      rtl::OUString::createFromAscii(service), ctx);
}

std::u16string EngineSession::stopReason() const {
  return supervisor_ ? supervisor_->reason() : stoppedFor_;
}

Failure EngineSession::failure(const std::u16string& otherwise, bool connectionLost) {
  if (claim_) {
    if (const auto reason = reasonFromKeeper(connectionLost); !reason.empty())
      return Failure(failures::kAutomationError, reason);
    if (std::chrono::steady_clock::now() >= deadline_)
      return Failure(failures::kAutomationError, timeLimitReached(limits_));
    if (connectionLost) return Failure(failures::kAutomationError, kEngineEndedUnexpectedly);
    return Failure(failures::kAutomationError, otherwise);
  }
  if (process_ && connectionLost) (void)process_->waitForExit(500ms);
  if (const auto reason = stopReason(); !reason.empty())
    return Failure(failures::kAutomationError, reason);
  if (process_ && process_->exitStatus())
    return Failure(failures::kAutomationError, kEngineEndedUnexpectedly);
  return Failure(failures::kAutomationError, otherwise);
}

void EngineSession::closeLater(Reference<css::lang::XComponent> document) {
  done_.push_back(std::move(document));
  --openDocuments_;
}

// Closing never saves; a document that will not close now is the engine's to end with it.
void EngineSession::closeWhatIsDone() noexcept {
  auto done = std::move(done_);
  done_.clear();
  for (auto& document : done) {
    try {
      Reference<css::util::XCloseable>(document, UNO_QUERY_THROW)->close(true);
    } catch (...) {
    }
  }
}

void EngineSession::quit() {
  if (claim_) {  // the keeper ends a spare's engine: nothing of it serves another run
    shutDown();
    return;
  }
  // With every document done with, the engine holds nothing of ours: outputs are in
  // place, what it wrote for itself is in folders we remove, and its profile is kept as it
  // was (what it would write there at an orderly end is nothing a later run needs). Its
  // own shut-down costs as much as converting a small document.
  if (openDocuments_ == 0) {
    shutDown();
    return;
  }
  closeWhatIsDone();
  if (desktop_.is()) {
    try {
      desktop_->terminate();
    } catch (const css::uno::Exception&) {
      // The connection drops while the engine ends, or it had already gone.
    }
  }
  if (process_) process_->stop(kQuitGrace);
  shutDown();
}

void EngineSession::retire() noexcept {
  shutDown();
  std::lock_guard lock(liveMutex);
  liveEngines.erase(this);
}

void EngineSession::shutDown() noexcept {
  if (supervisor_) {
    stoppedFor_ = supervisor_->reason();
    supervisor_.reset();
  }
  done_.clear();
  desktop_.clear();
  context_.clear();
  if (claim_) {
    claim_.reset();
    return;
  }
  if (process_) process_->kill();
  const auto pipes = pipeFiles(pipeName_);
  removeAll(pipes);
  for (const auto& pipe : pipes) engine::forget(pipe);
  if (profile_) {
    const auto instancePipes = pipeFiles(instancePipeName(profile_->folder()));
    removeAll(instancePipes);
    for (const auto& pipe : instancePipes) engine::forget(pipe);
    profile_->release();
    profile_.reset();  // another run may take the shared profile from here on
  }
  scratch_.reset();
}

// The engine's environment: its temporary files, any cache of its libraries and whatever
// it keeps in a home go to the scratch folder, the one place besides its profile where
// it may write (the profile outlives the run, and is shared with later ones).
std::vector<std::string> EngineSession::environment() const {
  const std::string scratchFolder = scratch().string();
  return {"TMPDIR=" + scratchFolder, "XDG_CACHE_HOME=" + scratchFolder, "HOME=" + scratchFolder};
}

// What keeps an engine of ours from the rest of the machine, for an engine that may touch
// `access` besides the scratch folder; warns once when the kernel lacks a part of it.
// The caller closes the Landlock ruleset.
Containment EngineSession::containment([[maybe_unused]] FileAccess access) const {
  Containment containment;
#ifndef QJBCONV_UNCONTAINED_FOR_BENCHMARKS
  access.writable.push_back(scratch());
  containment.isolateNetwork = true;
  containment.landlockRuleset = makeEngineRuleset(access);
  containment.filterSockets = true;
#endif
  return containment;
}

void EngineSession::warnAboutWhatIsMissing([[maybe_unused]] const EngineProcess& process,
                                           [[maybe_unused]] const Containment& containment) {
#ifndef QJBCONV_UNCONTAINED_FOR_BENCHMARKS
  if (!process.networkIsolated()) warnOnce(kNotIsolatedFromNetwork);
  if (containment.landlockRuleset < 0 || !process.filesRestricted()) warnOnce(kFilesNotRestricted);
  if (!process.socketsFiltered()) warnOnce(kSocketsNotFiltered);
#endif
}

int EngineSession::runToItsEnd(const std::vector<std::string>& arguments,
                               const std::vector<fs::path>& writable) {
  FileAccess access;
  access.writable = writable;
  const Containment contained = containment(access);
  const posix::UniqueFd closeRuleset(contained.landlockRuleset);
  return runSupervised(installation_.program().string(), arguments, environment(), contained,
                       limits_, deadline_);
}

void EngineSession::start() {
  auto arguments = engineArguments(profile_->folder());
  arguments.push_back("--accept=pipe,name=" + pipeName_ + ";urp;StarOffice.ComponentContext");
  const Containment contained = containment(access_);
  const posix::UniqueFd closeRuleset(contained.landlockRuleset);
  auto process = std::make_shared<EngineProcess>(installation_.program().string(), arguments,
                                                 environment(), contained);
  warnAboutWhatIsMissing(*process, contained);
  std::lock_guard lock(processMutex_);
  process_ = std::move(process);
}

void EngineSession::connect(const Reference<css::uno::XComponentContext>& local) {
  const auto resolver = css::bridge::UnoUrlResolver::create(local);
  const rtl::OUString url =
      utf8ToOUString("uno:pipe,name=" + pipeName_ + ";urp;StarOffice.ComponentContext");
  const auto giveUp = std::min(deadline_, std::chrono::steady_clock::now() + kConnectLimit);
  int restarts = 0;
  const auto pipes = pipeFiles(pipeName_);
  for (;;) {
    // Looking for the pipe costs far less than a connection attempt, and the engine
    // needs both cores while it starts.
    if (anyExists(pipes)) {
      try {
        context_.set(resolver->resolve(url), UNO_QUERY_THROW);
        desktop_ = css::frame::Desktop::create(context_);
        return;
      } catch (const css::connection::NoConnectException&) {
      } catch (const css::uno::Exception& error) {
        // A connection cut by the watchdog, or by the engine's end, says so as later.
        if (const Failure gone = failure({}, /*connectionLost=*/true); !gone.description().empty())
          throw gone;
        throw Failure(failures::kCannotCreateObject)
            .in(u"cannot start the engine")
            .because(automationErrorText(error));
      }
    }
    if (!process_) throw failure(u"the engine does not answer", true);
    if (const auto status = process_->exitStatus()) {
      if (*status == kRestartRequested && stopReason().empty() && restarts++ < kRestartsAllowed) {
        start();
        continue;
      }
      throw failure({});  // a limit reached, or the engine's unexpected end
    }
    if (std::chrono::steady_clock::now() > giveUp) {
      process_->kill();
      if (giveUp == deadline_) throw Failure(failures::kAutomationError, timeLimitReached(limits_));
      throw Failure(failures::kCannotCreateObject)
          .in(u"cannot start the engine")
          .because(
              u"it did not answer within " +
              numberText(std::chrono::duration_cast<std::chrono::seconds>(kConnectLimit).count()) +
              u" s");
    }
    (void)process_->waitForExit(2ms);
  }
}

void shutDownAllEngines() noexcept {
  std::lock_guard lock(liveMutex);
  for (EngineSession* engine : liveEngines) engine->shutDown();
}

}  // namespace qjbconv::engine

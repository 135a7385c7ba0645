#include "platform/posix/engine/engine_session.h"

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "base/failure.h"
#include "platform/posix/engine/pipe_names.h"
#include "platform/posix/engine/uno_bootstrap.h"
#include "platform/posix/engine/uno_support.h"
#include "platform/posix/engine/word_application.h"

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

}  // namespace

EngineSession::EngineSession()
    : installation_(findInstallation()), pipeName_(newConnectionPipeName()) {
  profile_ = leaseProfile(installation_);
  {
    std::lock_guard lock(liveMutex);
    liveEngines.insert(this);
  }
  try {
    // The engine takes a while to come up; our own UNO environment starts meanwhile.
    start();
    connect(localContext(installation_));
  } catch (...) {
    forget();  // no destructor runs for an engine that never came up
    throw;
  }
}

EngineSession::~EngineSession() {
  forget();
}

const Reference<css::uno::XComponentContext>& EngineSession::context() {
  if (!context_.is()) throw Failure(failures::kAutomationError);
  return context_;
}

const Reference<css::frame::XDesktop2>& EngineSession::desktop() {
  if (!desktop_.is()) throw Failure(failures::kAutomationError);
  return desktop_;
}

Reference<css::uno::XInterface> EngineSession::create(const char* service) {
  auto& ctx = context();
  return ctx->getServiceManager()->createInstanceWithContext(
      rtl::OUString::createFromAscii(service), ctx);
}

Failure EngineSession::failure(const std::u16string& otherwise, bool connectionLost) {
  const auto waitUntil = std::chrono::steady_clock::now() + (connectionLost ? 500ms : 0ms);
  while (process_ && !process_->exitStatus() && std::chrono::steady_clock::now() < waitUntil)
    std::this_thread::sleep_for(2ms);
  if (process_ && process_->exitStatus())
    return Failure(failures::kAutomationError, u"the engine ended unexpectedly");
  return Failure(failures::kAutomationError, otherwise);
}

void EngineSession::quit() {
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

void EngineSession::forget() noexcept {
  shutDown();
  std::lock_guard lock(liveMutex);
  liveEngines.erase(this);
}

void EngineSession::shutDown() noexcept {
  desktop_.clear();
  context_.clear();
  if (process_) process_->kill();
  std::error_code ignored;
  fs::remove(pipeFile(pipeName_), ignored);
  if (profile_) {
    fs::remove(pipeFile(instancePipeName(profile_->folder())), ignored);
    profile_->release();
    profile_.reset();  // another run may take the shared profile from here on
  }
}

void EngineSession::start() {
  auto arguments = engineArguments(profile_->folder());
  arguments.push_back("--accept=pipe,name=" + pipeName_ + ";urp;StarOffice.ComponentContext");
  process_ = std::make_unique<EngineProcess>(installation_.program().string(), arguments);
}

void EngineSession::connect(const Reference<css::uno::XComponentContext>& local) {
  const auto resolver = css::bridge::UnoUrlResolver::create(local);
  const rtl::OUString url =
      utf8ToOUString("uno:pipe,name=" + pipeName_ + ";urp;StarOffice.ComponentContext");
  const auto deadline = std::chrono::steady_clock::now() + kConnectLimit;
  int restarts = 0;
  const fs::path pipe = pipeFile(pipeName_);
  for (;;) {
    // Looking for the pipe costs far less than a connection attempt, and the engine
    // needs both cores while it starts.
    std::error_code ignored;
    if (fs::exists(pipe, ignored)) {
      try {
        context_.set(resolver->resolve(url), UNO_QUERY_THROW);
        desktop_ = css::frame::Desktop::create(context_);
        return;
      } catch (const css::connection::NoConnectException&) {
      } catch (const css::uno::Exception&) {
        throw Failure(failures::kCannotCreateObject);
      }
    }
    if (const auto status = process_->exitStatus()) {
      if (*status == kRestartRequested && restarts++ < kRestartsAllowed) {
        start();
        continue;
      }
      throw Failure(failures::kCannotCreateObject);
    }
    if (std::chrono::steady_clock::now() > deadline) throw Failure(failures::kCannotCreateObject);
    std::this_thread::sleep_for(2ms);
  }
}

void shutDownAllEngines() noexcept {
  std::lock_guard lock(liveMutex);
  for (EngineSession* engine : liveEngines) engine->shutDown();
}

}  // namespace qjbconv::engine

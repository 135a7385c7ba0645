#include "engine/uno/engine_session.h"

#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include "base/number_text.h"
#include "engine/uno/installation.h"
#include "engine/uno/own_engine.h"
#include "engine/uno/uno_bootstrap.h"
#include "engine/uno/uno_support.h"

namespace qjbconv::engine {
namespace {

using css::uno::Reference;
using css::uno::UNO_QUERY_THROW;
using namespace std::chrono_literals;

constexpr auto kQuitGrace = 3s;

// What could not be made or reached says so; the line says it was the engine's start,
// where the failure did not say that already.
template <typename Step>
auto asEngineStart(Step step) {
  try {
    return step();
  } catch (Failure& failure) {
    if (failure.number() == failures::kCannotCreateObject && !failure.context().empty() &&
        failure.ending() != Failure::Ending::kNotStarted) {
      failure.in(u"cannot start the engine: " + failure.context()).as(Failure::Ending::kNotStarted);
    }
    throw;
  }
}

}  // namespace

EngineSession::EngineSession(std::unique_ptr<OwnEngine> engine) : engine_(std::move(engine)) {
  try {
    asEngineStart([this] { connect(); });
  } catch (...) {
    shutDown();  // no destructor runs for a session that never came up
    throw;
  }
}

// The UNO environment is set up while the engine starts, which takes much longer.
EngineSession::EngineSession(FileAccess access, std::chrono::steady_clock::time_point deadline)
    : EngineSession(asEngineStart([&] {
        prepareLocalContext(findInstallation());
        return std::make_unique<OwnEngine>(findInstallation(), std::move(access), deadline);
      })) {}

EngineSession::EngineSession(InProcess engine) : inProcess_(std::move(engine)) {
  context_ = inProcess_.context;
  desktop_ = css::frame::Desktop::create(context_);
}

EngineSession::~EngineSession() {
  shutDown();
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

Failure EngineSession::failure(const std::u16string& otherwise, bool connectionLost) {
  return failure(Failure(failures::kAutomationError, otherwise), connectionLost);
}

Failure EngineSession::failure(Failure otherwise, bool connectionLost) {
  if (const auto length = refused_->length.load(); length > 0)
    return Failure(failures::kAutomationError,
                   u"the engine sent a message of " + numberText(length) + u" bytes");
  if (auto end = engine_ ? engine_->end(connectionLost) : std::nullopt) return std::move(*end);
  return otherwise;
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
  // With every document done with, the engine holds nothing of ours: outputs are in
  // place, what it wrote for itself is in folders we remove, and its profile is kept as it
  // was (what it would write there at an orderly end is nothing a later run needs). Its
  // own shut-down costs as much as converting a small document.
  if (openDocuments_ == 0 || !engine_) {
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
  if (engine_) engine_->awaitEnd(kQuitGrace);
  shutDown();
}

void EngineSession::shutDown() noexcept {
  done_.clear();
  desktop_.clear();
  context_.clear();
  if (engine_) engine_->shutDown();
}

// Speaks to the engine only once the listener proved to be it, over a connection on
// which no wait outlasts the engine's time.
void EngineSession::connect() {
  const auto bridges = css::bridge::BridgeFactory::create(localContext(findInstallation()));
  for (;;) {
    if (engine_->mayAnswer()) {
      if (auto socket = connectToEngine(engine_->pipe())) {
        try {
          const auto bridge = bridges->createBridge(
              "", "urp", boundedConnection(std::move(*socket), engine_->sharedDeadline(), refused_),
              nullptr);
          context_.set(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
          desktop_ = css::frame::Desktop::create(context_);
          return;
        } catch (const css::uno::Exception&) {
          // A connection cut by the watchdog, or by the engine's end, says so as later.
          if (refused_->length > 0) throw failure(u"");
          if (auto gone = engine_->end(/*connectionLost=*/true)) throw std::move(*gone);
          throw Failure(failures::kCannotCreateObject)
              .in(u"cannot start the engine")
              .because(u"it did not take the connection")
              .as(Failure::Ending::kNotStarted);
        }
      }
    }
    engine_->awaitNextAttempt();
  }
}

}  // namespace qjbconv::engine

#pragma once

#include <com/sun/star/lang/XComponent.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "engine/keeper/spare_engine.h"
#include "engine/shelf/shelf.h"
#include "engine/uno/engine_session.h"
#include "engine/uno/own_engine.h"
#include "engine/warm/warm_up.h"

namespace qjbconv::engine {

// A spare's engine of our own, as a run's engine is started, with a private inbox as the
// only folder of documents it may read; it converts the one document of the run that
// claims it.
class OwnSpare final : public SpareEngine {
 public:
  // Starts the engine and connects to it, within the bound of a start, makes its inbox
  // and sets its warm-up up. Failure as the engine's start fails (of the unanswered kind
  // when it did not answer in time: it has been ended then).
  OwnSpare(std::chrono::seconds warm, const std::vector<std::int32_t>& recentSaves);
  ~OwnSpare() override;

  [[nodiscard]] std::string details() const override { return details_; }
  [[nodiscard]] const EngineLimits& limits() const override { return engine_->limits(); }
  bool warmUpStep(const std::function<bool()>& runWaits) override;
  [[nodiscard]] bool warmedUp() const override { return warming_->done(); }
  [[nodiscard]] int endDescriptor() override { return engine_->endDescriptor(); }
  [[nodiscard]] bool ended() override { return engine_->ended(); }
  [[nodiscard]] std::optional<Failure> stopFailure() const override {
    return engine_->stopFailure();
  }
  void lookSlowly(bool slowly) override { engine_->lookSlowly(slowly); }
  void claimed() override;
  [[nodiscard]] ServedAnswer serve(const ServedRequest& request, int descriptor) override;
  void end() override { engine_->awaitEnd(std::chrono::milliseconds(0)); }

 private:
  void open(const ServedRequest& request, int document);
  void save(const ServedRequest& request, int staged);

  std::unique_ptr<EngineSession> session_;
  OwnEngine* engine_;  // the session's
  std::unique_ptr<WarmUp> warming_;
  std::string details_;
  com::sun::star::uno::Reference<com::sun::star::lang::XComponent> document_;  // the run's
};

// Starts OwnSpares for the keeper: each warms first what the user's latest runs saved.
class OwnSpares final : public SpareEngines {
 public:
  OwnSpares(SpareShelf shelf, std::chrono::seconds warm)
      : shelf_(std::move(shelf)), warm_(warm) {}
  [[nodiscard]] std::unique_ptr<SpareEngine> start() override;

 private:
  SpareShelf shelf_;
  std::chrono::seconds warm_;
};

}  // namespace qjbconv::engine

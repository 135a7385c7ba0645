#include "engine/warm/warm_path.h"

#include "base/run_account.h"
#include "engine/warm/claim.h"
#include "engine/warm/keeper_conversion.h"
#include "engine/warm/keeper_start.h"
#include "engine/warm/user_shelf.h"
#include "engine/word/warm_policy.h"

namespace qjbconv::engine {
namespace {

class Spares : public WarmPolicy {
 public:
  std::unique_ptr<ServedConversion> conversionOf(
      const std::filesystem::path& input, std::chrono::steady_clock::time_point deadline) override {
    noteRunInProgress();
    auto warm = claimSpareFor(input, deadline);
    if (!warm) return nullptr;
    return std::make_unique<KeeperConversion>(std::move(*warm), input, deadline);
  }

  void saving(std::int32_t code) noexcept override {
    try {
      if (const auto shelf = userShelf()) rememberSaveFormat(*shelf, code);
    } catch (...) {
      // Not remembered: the next spares warm up every format first, as without.
    }
  }

  void quit() noexcept override {
    try {
      startKeeper(*sparesLog("qjbconv"));
    } catch (...) {
      // No spare for the next run: it converts cold.
    }
  }
};

// Warm spares off: each document converts with the run's own engine, and nothing of the
// spares' is touched (no shelf, no keeper); only the run's account hears of it.
class NoSpares : public WarmPolicy {
 public:
  std::unique_ptr<ServedConversion> conversionOf(const std::filesystem::path&,
                                                 std::chrono::steady_clock::time_point) override {
    runAccount().cold(ColdBecause::kWarmSparesOff);
    return nullptr;
  }
  void saving(std::int32_t) noexcept override {}
  void quit() noexcept override {}
};

}  // namespace

std::shared_ptr<WarmPolicy> warmPath() {
  if (!warmSeconds()) return std::make_shared<NoSpares>();
  return std::make_shared<Spares>();
}

}  // namespace qjbconv::engine

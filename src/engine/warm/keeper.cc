#include "engine/warm/keeper.h"

#include <sched.h>
#include <sys/file.h>

#include <algorithm>

#include "engine/keeper/keeper_loop.h"
#include "engine/shelf/handover.h"
#include "engine/warm/kit_zygote_start.h"
#include "engine/warm/shelf_runs.h"
#include "engine/warm/spare.h"
#include "engine/warm/user_shelf.h"
#include "engine/zygote/zygote_spare.h"
#include "posix/environment.h"

namespace qjbconv::engine {
namespace {

// The cores this process may run on.
int usableCores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(1, CPU_COUNT(&cores));
}

}  // namespace

int keepSpares(posix::SystemLog& log) {
  const auto warm = warmSeconds();
  if (!warm) {
    log.warn("warm spares are off (QJBCONV_WARM is not a positive whole number): no spare kept");
    return 0;
  }
  std::string refusal;
  auto shelf = userShelf(&refusal);
  if (!shelf) {
    log.warn(refusal + ": no spare kept");
    return 0;
  }
  // One keeper per user: a second one has nothing to do.
  const posix::UniqueFd lock = openKeeperLock(*shelf);
  if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return 0;
  ShelfRuns runs(*shelf);
  // Spares forked from a zygote of the engine's kit, else engines of our own.
  OwnSpares own(*shelf, *warm);
  ZygoteSpares engines(
      startKitZygote, own, log,
      [] {
        return encodeDetails({limitsFromEnvironment(), posix::localeAndZone()});
      },
      [saves = *shelf] {
        std::string codes;
        for (const auto code : recentSaveFormats(saves))
          codes += (codes.empty() ? "" : ",") + std::to_string(code);
        return codes;
      });
  KeeperLoop keeper(std::move(*shelf), engines, runs, systemClock(), log,
                    KeeperSettings{*warm, sparesToKeep(), usableCores()});
  return keeper.run();
}

}  // namespace qjbconv::engine

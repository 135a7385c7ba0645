#pragma once

#include "engine/keeper/core_budget.h"
#include "engine/shelf/shelf.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {

// The user's runs, as the places they hold in the shelf's runs lock: watched, not polled
// (inotify sees a run open the lock as it starts and close it as it ends, a killed one
// too).
class ShelfRuns final : public RunsWatch {
 public:
  explicit ShelfRuns(const SpareShelf& shelf);
  [[nodiscard]] int inProgress() const override;
  [[nodiscard]] int changes() const override { return watch_.get(); }
  bool takeChanges() override;

 private:
  posix::UniqueFd runsLock_;  // looked at only: it holds no place
  posix::UniqueFd watch_;     // inotify, on the runs lock
};

}  // namespace qjbconv::engine

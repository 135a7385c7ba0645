#include "engine/warm/shelf_runs.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>

#include "engine/warm/user_shelf.h"

namespace qjbconv::engine {

ShelfRuns::ShelfRuns(const SpareShelf& shelf) : runsLock_(openRunsLock(shelf)) {
  watch_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (watch_ &&
      ::inotify_add_watch(watch_.get(), shelf.reach("runs.lock").c_str(), IN_OPEN | IN_CLOSE) < 0)
    watch_.reset();
}

int ShelfRuns::inProgress() const {
  return runsInProgress(runsLock_.get());
}

bool ShelfRuns::takeChanges() {
  if (!watch_) return false;
  // What happened does not matter, only that the runs may have changed.
  alignas(inotify_event) std::array<char, 4096> events;
  bool any = false;
  while (::read(watch_.get(), events.data(), events.size()) > 0) any = true;
  return any;
}

}  // namespace qjbconv::engine

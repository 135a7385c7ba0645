// The keeper of a user's warm spares (see engine/warm/keeper.h), started by a run.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <string_view>

#include "base/utf8.h"
#include "engine/process/cleanup_on_stop.h"
#include "engine/warm/keeper.h"
#include "engine/warm/keeper_start.h"
#include "posix/ending_signals.h"
#include "posix/posix_error.h"
#include "posix/system_log.h"

int main(int argc, char** argv) {
  using namespace qjbconv;
  // Nobody watches the keeper.
  const auto log = engine::sparesLog("qjbconv-keeper");
  // Started by a run: the keeper goes on in a process of its own and this one ends at
  // once, so that the run, which waits for it, is left no child to reap.
  if (argc > 1 && std::string_view(argv[1]) == engine::kDetachArgument) {
    const pid_t keeper = ::fork();
    if (keeper < 0) log->warn("cannot start: " + toUtf8(posix::systemErrorText(errno)));
    if (keeper != 0) ::_exit(keeper < 0 ? 1 : 0);
  }
  // Stopped by a signal, it takes its engine and folders down, as a run does.
  posix::handleEndingSignals(&engine::abandonEverything);
  int status = 1;
  try {
    status = engine::keepSpares(*log);
  } catch (...) {
    log->warn(engine::unexpectedEnd(std::current_exception()));
  }
  // Ends at once, as a stop would: a stop under way (its signal may have made a spare's
  // thread fail) takes everything down first, and no destructor races it.
  posix::VisibleStep ending;
  engine::abandonEverything();
  std::_Exit(status);
}

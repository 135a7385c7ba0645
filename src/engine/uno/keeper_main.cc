// The keeper of a user's warm spares (see engine/uno/spares.h), started by a run.
#include <sys/types.h>

#include <charconv>
#include <string_view>
#include <system_error>

#include "engine/process/cleanup_on_stop.h"
#include "engine/uno/spares.h"
#include "host/posix/system/ending_signals.h"

// Started by a run, with that run's process number.
int main(int argc, char** argv) {
  // Stopped by a signal, it takes its engine and folders down, as a run does.
  qjbconv::posix::handleEndingSignals(&qjbconv::engine::abandonEverything);
  try {
    pid_t run = 0;
    const std::string_view given = argc > 1 ? argv[1] : "";
    const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), run);
    if (error == std::errc() && end == given.data() + given.size() && run > 1)
      qjbconv::engine::awaitTheEndOf(run);
    return qjbconv::engine::keepSpares();
  } catch (...) {
    return 1;
  }
}

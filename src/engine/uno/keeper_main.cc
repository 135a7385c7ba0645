// The keeper of a user's warm spares (see engine/uno/spares.h), started by a run.
#include <cstdio>

#include "engine/process/cleanup_on_stop.h"
#include "engine/uno/spares.h"
#include "host/posix/system/ending_signals.h"

int main() {
  // Stopped by a signal, it takes its engine and folders down, as a run does.
  qjbconv::posix::handleEndingSignals(&qjbconv::engine::abandonEverything);
  try {
    return qjbconv::engine::keepSpares();
  } catch (...) {
    return 1;
  }
}

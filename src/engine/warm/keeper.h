#pragma once

#include <exception>
#include <string>

#include "engine/keeper/keeper_loop.h"  // unexpectedEnd
#include "posix/system_log.h"

namespace qjbconv::engine {

// Warm spares, when QJBCONV_WARM gives a number of seconds: a run leaves behind a keeper
// (a program of its own, detached from the run) that starts an engine as a run's engine
// is started, with a private inbox as the only folder of documents it may read, warms it
// by loading and saving documents of its own, and offers it on the user's shelf for that
// many seconds. The next run of the user claims it, puts its input into the inbox and
// converts there; the keeper ends that engine when the run lets it go (or ends, however
// it ends) and prepares the next spare. One engine serves one real document.
//
// The keeper's work: keeps QJBCONV_WARM_SPARES spares (1 unless it says otherwise), each
// prepared on a core that the user's runs leave free, offered as warming from its start
// (a run that finds no ready spare waits for it and is served once its engine is up) and
// as ready once its warm-up's first step is done, one after another, until one is not
// claimed in time (or no core is free for that long); returns its exit status. Why it
// stops or refuses goes to `log`, a line each. One loop does it all (its rules are
// written at the top of engine/keeper/keeper_loop.cc).
int keepSpares(posix::SystemLog& log);

}  // namespace qjbconv::engine

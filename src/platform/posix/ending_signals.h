#pragma once

namespace qjbconv::posix {

// Makes SIGTERM, SIGINT and SIGHUP end the process cleanly: they are blocked in the
// calling thread (and so in every thread it starts later; call it before starting any)
// and a thread of their own waits for them. On one, `abandon` runs and the process exits
// at once with 128 + the signal's number. SIGPIPE is ignored: a write to a peer that has
// gone fails with EPIPE instead. Only the first call does anything.
void handleEndingSignals(void (*abandon)() noexcept);

}  // namespace qjbconv::posix

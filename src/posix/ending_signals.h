#pragma once

namespace qjbconv::posix {

// Makes SIGTERM, SIGINT and SIGHUP end the process cleanly: they are blocked in the
// calling thread (and so in every thread it starts later; call it before starting any)
// and a thread of their own waits for them. On one, `abandon` runs and the process exits
// at once with 128 + the signal's number; no VisibleStep runs from then on. SIGPIPE is ignored: a
// write to a peer that has gone fails with EPIPE instead; so is SIGXFSZ: a write past the
// file-size limit fails with EFBIG. Only the first call does anything.
void handleEndingSignals(void (*abandon)() noexcept);

// Held around each step of the run that others can see: removing or creating a file, a
// line to the caller, the run's end. An ending signal waits for the step under way, then
// holds every further one off until the process has exited, so a run being stopped takes
// no step after the stop: it neither removes the job file of a job it did not do nor
// reports as its own failure the engine the stop killed under it. Steps may nest.
class VisibleStep {
 public:
  VisibleStep();
  ~VisibleStep();
  VisibleStep(const VisibleStep&) = delete;
  VisibleStep& operator=(const VisibleStep&) = delete;
};

}  // namespace qjbconv::posix

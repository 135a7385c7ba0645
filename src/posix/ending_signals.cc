#include "posix/ending_signals.h"

#include <signal.h>
#include <unistd.h>

#include <mutex>
#include <thread>

namespace qjbconv::posix {
namespace {

std::recursive_mutex& visibleSteps() {
  static std::recursive_mutex steps;
  return steps;
}

}  // namespace

VisibleStep::VisibleStep() {
  visibleSteps().lock();
}
VisibleStep::~VisibleStep() {
  visibleSteps().unlock();
}

void handleEndingSignals(void (*abandon)() noexcept) {
  static std::once_flag once;
  std::call_once(once, [abandon] {
    // A peer that hangs up (an engine that was killed or crashed) shows as a failed write,
    // which the run reports; it does not end the run where it stands.
    ::signal(SIGPIPE, SIG_IGN);
    // A write past the caller's file-size limit fails with EFBIG, which is reported as that
    // limit, instead of ending the process with no word and the job left undone.
    ::signal(SIGXFSZ, SIG_IGN);
    sigset_t ending;
    ::sigemptyset(&ending);
    ::sigaddset(&ending, SIGTERM);
    ::sigaddset(&ending, SIGINT);
    ::sigaddset(&ending, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    std::thread([ending, abandon] {
      int signal = 0;
      while (::sigwait(&ending, &signal) != 0) {
      }
      visibleSteps().lock();  // never given back: the process ends here
      abandon();
      ::_exit(128 + signal);
    }).detach();
  });
}

}  // namespace qjbconv::posix

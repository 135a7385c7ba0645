#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/failure.h"
#include "base/run_account.h"
#include "base/utf8.h"
#include "engine/process/cleanup_on_stop.h"
#include "engine/word/word_application.h"
#include "host/posix/posix_automation.h"
#include "host/posix/posix_file_system.h"
#include "platform/platform.h"
#include "posix/ending_signals.h"

namespace qjbconv {
namespace {

// No window on this host: a message is one line on standard error and needs no dismissal.
class StandardErrorUserInterface : public UserInterface {
 public:
  void showMessage(const std::u16string& text) override { tellCaller(text); }

  void tellCaller(const std::u16string& text) override {
    posix::VisibleStep step;
    std::string line = toUtf8(text);
    for (char& c : line) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    std::fprintf(stderr, "qjbconv: %s\n", line.c_str());
    std::fflush(stderr);
  }
};

// What the run changes on disk is a visible step: a stop that has begun lets no more happen.
class StoppableFileSystem : public posix::PosixFileSystem {
 public:
  void deleteMatching(const std::u16string& name) override {
    posix::VisibleStep step;
    PosixFileSystem::deleteMatching(name);
  }
  Handle createFile(const std::u16string& name) override {
    posix::VisibleStep step;
    return PosixFileSystem::createFile(name);
  }
  void createFolder(const std::u16string& name) override {
    posix::VisibleStep step;
    PosixFileSystem::createFolder(name);
  }
};

class ExitingProcess : public Process {
 public:
  // Ends at once: no destructor runs, so what an engine still up made is taken down here,
  // as a stop takes it down.
  void end(int status) override {
    posix::VisibleStep step;  // a stop that comes now waits: the run has its own status
    engine::abandonEverything();
    // Last, after the run's own line: what a caller reads first is unchanged.
    if (accountAsked())
      std::fprintf(stderr, "qjbconv: account: %s\n", runAccount().line(status).c_str());
    std::fflush(nullptr);
    std::_Exit(status);
  }
};

class PosixHost : public HostPlatform {
 public:
  // Before anything starts a thread: a run stopped by SIGTERM, SIGINT or SIGHUP takes its
  // engine down, removes what it made, keeps the job file (the job was not done) and
  // ends with 128 + the signal's number.
  // The run's account counts its total from here.
  PosixHost() {
    (void)runAccount();
    posix::handleEndingSignals(&engine::abandonEverything);
  }

  Platform& platform() override { return platform_; }

 private:
  StoppableFileSystem files_;
  StandardErrorUserInterface ui_;
  ExitingProcess process_;
  posix::PosixAutomation automation_;
  Platform platform_{files_, ui_, process_, automation_};
};

}  // namespace

std::unique_ptr<HostPlatform> makeHostPlatform() {
  return std::make_unique<PosixHost>();
}

}  // namespace qjbconv

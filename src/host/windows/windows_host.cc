#include <windows.h>

#include <memory>
#include <string>

#include "base/run_account.h"
#include "base/utf8.h"
#include "base/warning.h"
#include "host/windows/caller_reports.h"
#include "host/windows/com_automation.h"
#include "host/windows/wide.h"
#include "host/windows/windows_file_system.h"
#include "platform/platform.h"

namespace qjbconv {
namespace {

// A report is a message box for a person at the screen; a caller that gave the program a
// standard error handle gets it there instead, one line as on Linux, and where nobody
// could see a box (a service's window station) none is shown, since it would wait for
// ever.
class MessageBoxUserInterface : public UserInterface {
 public:
  void showMessage(const std::u16string& text) override {
    if (windows::writeToCallersStandardError(text) || !windows::windowsCanBeSeen()) return;
    ::MessageBoxW(nullptr, windows::wide(text).c_str(), L"qjbconv", MB_OK);
  }
  // Without a standard error handle the exit status alone tells.
  void tellCaller(const std::u16string& line) override {
    (void)windows::writeToCallersStandardError(line);
  }
};

// The word processor is let end first: the run's end would end it at once.
class ExitingProcess : public Process {
 public:
  explicit ExitingProcess(windows::ComAutomation& automation) : automation_(automation) {}
  void end(int status) override {
    automation_.letServerEnd();
    // Last, after the run's own line; only to a caller that reads standard error.
    if (accountAsked()) {
      const std::string line = runAccount().line(status);
      (void)windows::writeToCallersStandardError(u"account: " +
                                                 std::u16string(line.begin(), line.end()));
    }
    ::ExitProcess(static_cast<UINT>(status));
  }

 private:
  windows::ComAutomation& automation_;
};

// A program of the GUI subsystem has no C library stream for its errors: a warning goes to
// the handle the caller gave, as the run's own line does.
void warnCaller(const std::string& line) {
  (void)windows::writeToCallersStandardError(fromUtf8(line).value_or(u"warning: (not UTF-8)"));
}

class WindowsHost : public HostPlatform {
 public:
  // The run's account counts its total from here.
  WindowsHost() {
    setWarningWriter(&warnCaller);
    (void)runAccount();
  }
  Platform& platform() override { return platform_; }

 private:
  windows::WindowsFileSystem files_;
  MessageBoxUserInterface ui_;
  windows::ComAutomation automation_;
  ExitingProcess process_{automation_};
  Platform platform_{files_, ui_, process_, automation_};
};

}  // namespace

std::unique_ptr<HostPlatform> makeHostPlatform() {
  return std::make_unique<WindowsHost>();
}

}  // namespace qjbconv

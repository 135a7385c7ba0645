#include <windows.h>

#include <memory>

#include "host/windows/com_automation.h"
#include "host/windows/wide.h"
#include "host/windows/windows_file_system.h"
#include "platform/platform.h"

namespace qjbconv {
namespace {

class MessageBoxUserInterface : public UserInterface {
 public:
  void showMessage(const std::u16string& text) override {
    ::MessageBoxW(nullptr, windows::wide(text).c_str(), L"qjbconv", MB_OK);
  }
  // A windowless program has no console to write to: the exit status tells.
  void tellCaller(const std::u16string&) override {}
};

class ExitingProcess : public Process {
 public:
  void end(int status) override { ::ExitProcess(static_cast<UINT>(status)); }
};

class WindowsHost : public HostPlatform {
 public:
  Platform& platform() override { return platform_; }

 private:
  windows::WindowsFileSystem files_;
  MessageBoxUserInterface ui_;
  ExitingProcess process_;
  windows::ComAutomation automation_;
  Platform platform_{files_, ui_, process_, automation_};
};

}  // namespace

std::unique_ptr<HostPlatform> makeHostPlatform() {
  return std::make_unique<WindowsHost>();
}

}  // namespace qjbconv

#pragma once

#include <string>
#include <vector>

#include "fakes/fake_automation.h"
#include "fakes/fake_file_system.h"
#include "platform/platform.h"

namespace qjbconv::testing {

class FakeUserInterface : public UserInterface {
 public:
  void showMessage(const std::u16string& text) override { messages.push_back(text); }
  void tellCaller(const std::u16string& line) override { toldCaller.push_back(line); }
  std::vector<std::u16string> messages;
  std::vector<std::u16string> toldCaller;
};

class FakeProcess : public Process {
 public:
  void end(int status) override { endings.push_back(status); }
  std::vector<int> endings;
};

// Everything a Form1 needs, in memory; the automation server writes into the same
// file system.
struct FakePlatform {
  FakeFileSystem files;
  FakeUserInterface ui;
  FakeProcess process;
  FakeAutomation automation{&files};
  Platform platform{files, ui, process, automation};
};

}  // namespace qjbconv::testing

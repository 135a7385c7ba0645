#pragma once

#include <memory>

#include "platform/automation.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/user_interface.h"

namespace qjbconv {

// The services the core runs on. It refers to them and owns none of them.
struct Platform {
  FileSystem& files;
  UserInterface& ui;
  Process& process;
  Automation& automation;
};

// The services of the machine the program was built for, owned together.
class HostPlatform {
 public:
  virtual ~HostPlatform() = default;
  virtual Platform& platform() = 0;
};

[[nodiscard]] std::unique_ptr<HostPlatform> makeHostPlatform();

}  // namespace qjbconv

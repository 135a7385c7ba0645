#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qjbconv::posix {

// Where a process that nobody watches says why it stops or refuses: the system log
// (syslog(3); journald picks it up), one line per call, under the process's tag.
class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void warn(std::string_view line) = 0;
};

// The system log itself, with `tag` ("qjbconv-keeper") and the process id on each line.
[[nodiscard]] std::unique_ptr<SystemLog> systemLog(std::string tag);

}  // namespace qjbconv::posix

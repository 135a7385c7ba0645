#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qjbconv::posix {

// Where a process that nobody watches says why it stops or refuses: the system log
// (journald or a syslog daemon picks it up), one line per call, under the process's tag.
class SystemLog {
 public:
  virtual ~SystemLog() = default;
  virtual void warn(std::string_view line) = 0;
};

// Where the system log listens on every Linux system.
inline constexpr char kSystemLogSocket[] = "/dev/log";

// Where lines go while the system log cannot be reached (a container, a system without a
// log daemon): a bounded file (see file_log.h) in `folder`, looked up for each such line
// (nothing when there is none to use; the line is then dropped).
struct LogFile {
  std::function<std::optional<std::filesystem::path>()> folder;
  std::string name;
};

// The system log itself, with `tag` ("qjbconv-keeper") and the process id on each line;
// where it cannot be reached the line is lost.
[[nodiscard]] std::unique_ptr<SystemLog> systemLog(std::string tag);

// The same, with `fallback` for each line the log at `socket` does not take. Whether it
// takes a line is known, not guessed: each line is sent on a datagram socket of our own
// connected to `socket`, which fails at once where nothing listens there (no such socket,
// none bound, or its queue full), where syslog(3) would say nothing.
[[nodiscard]] std::unique_ptr<SystemLog> systemLog(std::string tag, LogFile fallback,
                                                   std::string socket = kSystemLogSocket);

}  // namespace qjbconv::posix

#include "posix/system_log.h"

#include <syslog.h>

#include <string>
#include <utility>

namespace qjbconv::posix {
namespace {

class Syslog : public SystemLog {
 public:
  explicit Syslog(std::string tag) : tag_(std::move(tag)) {}

  void warn(std::string_view line) override {
    // Each line with its own tag: a run and the keeper it starts are different programs.
    ::openlog(tag_.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
    ::syslog(LOG_WARNING, "%.*s", static_cast<int>(line.size()), line.data());
    ::closelog();
  }

 private:
  std::string tag_;
};

}  // namespace

std::unique_ptr<SystemLog> systemLog(std::string tag) {
  return std::make_unique<Syslog>(std::move(tag));
}

}  // namespace qjbconv::posix

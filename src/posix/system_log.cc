#include "posix/system_log.h"

#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <utility>

#include "posix/file_log.h"
#include "posix/unique_fd.h"
#include "posix/unix_address.h"

namespace qjbconv::posix {
namespace {

// What a line sent to the log cannot be longer than: the log's datagrams take this much.
constexpr std::size_t kLongestLine = 4000;

// The line as syslog(3) would send it: "<12>Jan  5 02:06:36 qjbconv-keeper[123]: text".
std::string datagram(const std::string& tag, std::string_view line) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = "";
  if (::localtime_r(&now, &local) != nullptr)
    std::strftime(stamp, sizeof stamp, "%b %e %T", &local);
  return "<" + std::to_string(LOG_USER | LOG_WARNING) + ">" + stamp + " " + tag + "[" +
         std::to_string(::getpid()) + "]: " + std::string(line.substr(0, kLongestLine));
}

// Whether the log at `socket` took `bytes` now, without waiting for it.
bool sentToLog(const std::string& socket, const std::string& bytes) {
  const auto address = unixAddress(socket);
  if (!address) return false;
  const UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd ||
      ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return false;
  return ::send(fd.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
         static_cast<ssize_t>(bytes.size());
}

class LogWithFallback : public SystemLog {
 public:
  LogWithFallback(std::string tag, LogFile fallback, std::string socket)
      : tag_(std::move(tag)), fallback_(std::move(fallback)), socket_(std::move(socket)) {}

  void warn(std::string_view line) override {
    try {
      if (sentToLog(socket_, datagram(tag_, line)) || !fallback_.folder) return;
      if (const auto folder = fallback_.folder())
        FileLog(*folder, fallback_.name).append(tag_, line);
    } catch (...) {  // a line that cannot be told is lost; the program goes on
    }
  }

 private:
  std::string tag_;
  LogFile fallback_;
  std::string socket_;
};

}  // namespace

std::unique_ptr<SystemLog> systemLog(std::string tag) {
  return systemLog(std::move(tag), LogFile{});
}

std::unique_ptr<SystemLog> systemLog(std::string tag, LogFile fallback, std::string socket) {
  return std::make_unique<LogWithFallback>(std::move(tag), std::move(fallback), std::move(socket));
}

}  // namespace qjbconv::posix

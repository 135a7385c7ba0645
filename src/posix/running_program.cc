#include "posix/running_program.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace qjbconv::posix {

std::optional<std::string> runningProgram() {
  std::string path(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0) return std::nullopt;
  if (static_cast<std::size_t>(length) >= path.size()) {  // cut short: not a name to use
    errno = ENAMETOOLONG;
    return std::nullopt;
  }
  path.resize(static_cast<std::size_t>(length));
  return path;
}

std::optional<std::string> programBeside(std::string_view name) {
  auto path = runningProgram();
  if (!path) return std::nullopt;
  path->resize(path->rfind('/') + 1);
  path->append(name);
  return path;
}

}  // namespace qjbconv::posix

#include "posix/resolved_path.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "posix/unique_fd.h"

namespace qjbconv::posix {
namespace {

std::mutex heldMutex;
std::map<std::string, UniqueFd>& held() {
  static std::map<std::string, UniqueFd> folders;
  return folders;
}
// Descriptors no longer handed out, kept open: a caller may still be using the number.
std::vector<UniqueFd>& retired() {
  static std::vector<UniqueFd> folders;
  return folders;
}

// The path the kernel knows for an open folder; empty when it cannot tell (no /proc, or a
// folder removed since).
std::string pathOf(int fd) {
  std::string buffer(PATH_MAX, '\0');
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
  buffer.resize(static_cast<std::size_t>(length));
  if (buffer.front() != '/' || buffer.ends_with(" (deleted)")) return {};
  return buffer;
}

}  // namespace

FolderAndLeaf splitPath(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string resolvePath(const std::string& path) {
  if (path.empty()) return path;
  auto [folder, leaf] = splitPath(path);
  // A name that ends in a folder of its own is resolved whole.
  if (leaf.empty() || leaf == "." || leaf == "..") {
    folder = path;
    leaf.clear();
  }
  // The folder is opened first and its name read back from the descriptor, so the name
  // handed on is the folder held, not one looked up again.
  UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return path;
  std::string resolved = pathOf(fd.get());
  if (resolved.empty()) return path;
  {
    std::lock_guard lock(heldMutex);
    auto& slot = held()[resolved];
    struct stat before {
    }, now{};
    // One descriptor per folder; a folder name that now leads to another folder gets the
    // new one.
    if (!slot || ::fstat(slot.get(), &before) != 0 || ::fstat(fd.get(), &now) != 0 ||
        before.st_dev != now.st_dev || before.st_ino != now.st_ino) {
      if (slot) retired().push_back(std::move(slot));
      slot = std::move(fd);
    }
  }
  if (leaf.empty()) return resolved;
  return resolved == "/" ? "/" + leaf : resolved + "/" + leaf;
}

int heldFolder(const std::string& folder) {
  std::lock_guard lock(heldMutex);
  const auto found = held().find(folder);
  return found == held().end() ? -1 : found->second.get();
}

int heldOrOpenedFolder(const std::string& folder, UniqueFd& opened) {
  if (const int held = heldFolder(folder); held >= 0) return held;
  opened.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return opened.get();
}

}  // namespace qjbconv::posix

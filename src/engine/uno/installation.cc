#include "engine/uno/installation.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string_view>
#include <utility>

#include "base/failure.h"
#include "base/hex.h"
#include "posix/encoding.h"
#include "posix/posix_error.h"

#ifndef QJBCONV_ENGINE_PROGRAM_DIR
#define QJBCONV_ENGINE_PROGRAM_DIR "/usr/lib/libreoffice/program"
#endif

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;

// The version the engine reports about itself, from its own configuration data. The
// file is large (2 MB) and read at every start, so it is mapped and searched, not copied.
std::string engineVersion(const fs::path& programFolder) {
  const fs::path registry = programFolder / ".." / "share" / "registry" / "main.xcd";
  const int fd = ::open(registry.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat info {};
  void* mapped = MAP_FAILED;
  if (::fstat(fd, &info) == 0 && info.st_size > 0)
    mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return {};
  const std::string_view text(static_cast<const char*>(mapped),
                              static_cast<std::size_t>(info.st_size));
  std::string version;
  const std::string_view key = "oor:name=\"ooSetupVersionAboutBox\">";
  if (const auto at = text.find(key); at != std::string_view::npos) {
    const auto open = text.find("<value>", at + key.size());
    const auto close = text.find("</value>", open);
    if (open != std::string_view::npos && close != std::string_view::npos &&
        open - at <= key.size() + 64) {
      version = std::string(text.substr(open + 7, close - open - 7));
    }
  }
  ::munmap(mapped, static_cast<std::size_t>(info.st_size));
  if (version.empty() || version.find_first_not_of("0123456789.") != std::string::npos) return {};
  return version;
}

}  // namespace

const Installation& findInstallation() {
  // Looked for once; what was missing is said each time it is asked for.
  static const auto found = []() -> std::pair<Installation, std::u16string> {
    Installation installation;
    installation.programFolder = QJBCONV_ENGINE_PROGRAM_DIR;
    if (::access(installation.program().c_str(), X_OK) != 0)
      return {installation, posix::systemErrorText(errno)};
    installation.version = engineVersion(installation.programFolder);
    if (installation.version.empty())
      return {installation, u"its version is not in its installation's registry"};
    return {installation, {}};
  }();
  const auto& [installation, missing] = found;
  if (!missing.empty()) {
    throw Failure(failures::kCannotCreateObject)
        .in(u"cannot start " + posix::fromAnsi(installation.program().string()))
        .because(missing)
        .as(Failure::Ending::kNotStarted);
  }
  return installation;
}

std::vector<std::string> engineArguments(const fs::path& profile) {
  return {"--headless", "--invisible", "--nologo", "--norestore", "--nodefault", "--nolockcheck",
          "-env:UserInstallation=" + fileUrl(profile),
          // Where its pipes go when it may write to neither shared temporary folder: its
          // working folder, named relatively, as a socket's name is short.
          "-env:OSL_SOCKET_PATH=."};
}

std::string fileUrl(const fs::path& absolutePath) {
  std::string url = "file://";
  for (unsigned char c : absolutePath.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      url.push_back(static_cast<char>(c));
    } else {
      url += {'%', kUpperHexDigits[c >> 4], kUpperHexDigits[c & 15]};
    }
  }
  return url;
}

}  // namespace qjbconv::engine

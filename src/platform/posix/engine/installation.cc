#include "platform/posix/engine/installation.h"

#include <unistd.h>

#include <cctype>

#include "base/failure.h"
#include "platform/posix/engine/file_text.h"
#include "platform/posix/engine/hex.h"

#ifndef QJBCONV_ENGINE_PROGRAM_DIR
#define QJBCONV_ENGINE_PROGRAM_DIR "/usr/lib/libreoffice/program"
#endif

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;

// The version the engine reports about itself, from its own configuration data.
std::string engineVersion(const fs::path& programFolder) {
  const std::string registry = readText(programFolder / ".." / "share" / "registry" / "main.xcd");
  const std::string key = "oor:name=\"ooSetupVersionAboutBox\">";
  const auto at = registry.find(key);
  if (at == std::string::npos) return {};
  const auto open = registry.find("<value>", at + key.size());
  const auto close = registry.find("</value>", open);
  if (open == std::string::npos || close == std::string::npos || open - at > key.size() + 64)
    return {};
  std::string version = registry.substr(open + 7, close - open - 7);
  if (version.empty() || version.find_first_not_of("0123456789.") != std::string::npos) return {};
  return version;
}

}  // namespace

const Installation& findInstallation() {
  static const Installation installation = [] {
    Installation found;
    found.programFolder = QJBCONV_ENGINE_PROGRAM_DIR;
    if (::access(found.program().c_str(), X_OK) == 0) {
      found.version = engineVersion(found.programFolder);
    }
    return found;
  }();
  if (installation.version.empty()) throw Failure(failures::kCannotCreateObject);
  return installation;
}

std::vector<std::string> engineArguments(const fs::path& profile) {
  return {"--headless",
          "--invisible",
          "--nologo",
          "--norestore",
          "--nodefault",
          "--nolockcheck",
          "-env:UserInstallation=" + fileUrl(profile)};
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

#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qjbconv::engine {

// Facts about the engine that several parts of its handling rely on.
// The exit status with which an engine on a fresh profile asks to be started again.
inline constexpr int kRestartRequested = 81;
// A profile's settings file, relative to the profile folder; a profile is usable once
// the engine has written it.
inline constexpr char kProfileSettings[] = "user/registrymodifications.xcu";

struct Installation {
  std::filesystem::path programFolder;  // holds soffice.bin and fundamentalrc
  std::string version;                  // "7.4.7.2"

  // The engine's own program, started directly rather than through its start script.
  [[nodiscard]] std::filesystem::path program() const { return programFolder / "soffice.bin"; }
};

// The engine installed on this machine; failure 429 when there is none.
[[nodiscard]] const Installation& findInstallation();

// How every engine instance starts: headless, no window, no recovery or lock dialogs,
// on the profile in `profile`, making its pipes in its working folder where it cannot
// write to the shared temporary folders.
[[nodiscard]] std::vector<std::string> engineArguments(const std::filesystem::path& profile);

// file:///... for an absolute native path, every byte outside the unreserved set
// percent-encoded.
[[nodiscard]] std::string fileUrl(const std::filesystem::path& absolutePath);

}  // namespace qjbconv::engine

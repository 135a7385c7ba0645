#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qjbconv::engine {

struct Installation {
  std::filesystem::path programFolder;  // holds soffice.bin and fundamentalrc
  std::string version;                  // "7.4.7.2"
};

// The engine installed on this machine; failure 429 when there is none.
[[nodiscard]] const Installation& findInstallation();

// A user profile held for one engine instance. The engine re-runs its graphics
// self-tests at every start unless the profile records that this version ran before,
// so profiles are copied from a template built and seeded once per engine version under
// the user's cache folder. One profile there is reused by whoever holds its lock; a run
// that finds it busy gets a private copy, removed again when the lease ends. Profiles
// hold engine settings only, never documents or their names.
class ProfileLease {
 public:
  virtual ~ProfileLease() = default;
  [[nodiscard]] virtual const std::filesystem::path& folder() const = 0;
  // Removes what the lease made; safe from an exit handler.
  virtual void release() noexcept = 0;
};

// Failure 429 when no profile can be prepared.
[[nodiscard]] std::unique_ptr<ProfileLease> leaseProfile(const Installation& installation);

// How every engine instance starts: headless, no window, no recovery or lock dialogs,
// on the profile in `profile`.
[[nodiscard]] std::vector<std::string> engineArguments(const std::filesystem::path& profile);

// file:///... for an absolute native path, every byte outside the unreserved set
// percent-encoded.
[[nodiscard]] std::string fileUrl(const std::filesystem::path& absolutePath);

}  // namespace qjbconv::engine

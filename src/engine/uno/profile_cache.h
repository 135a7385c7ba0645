#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/uno/installation.h"

namespace qjbconv::engine {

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

// Runs the engine to its end with `arguments`, as a conversion's engine runs (the same
// containment, the same limits, stopped with the run), and returns its exit status; it
// may write into `writable` besides its own folders.
using RunEngine = std::function<int(const std::vector<std::string>& arguments,
                                    const std::vector<std::filesystem::path>& writable)>;

// The profile cache is the user's ($XDG_CACHE_HOME/qjbconv or ~/.cache/qjbconv; without
// either, a folder of the temp folder named for the user), used only when it is a real
// folder of the user that nobody else can write into, and everything in it the user's.
// Otherwise the profile is made afresh in `scratch`, the run's private folder. Failure 429
// when no profile can be prepared; a template build that reached a limit fails as the
// conversion would (440 with the limit).
[[nodiscard]] std::unique_ptr<ProfileLease> leaseProfile(const Installation& installation,
                                                         const std::filesystem::path& scratch,
                                                         const RunEngine& runEngine);

// The user's cache folder described above, made when missing, when the folder itself can
// be trusted (what is in it is for its user to check); nothing otherwise.
[[nodiscard]] std::optional<std::filesystem::path> userCacheFolderItself();

// Removes the engine's own pipes of every profile that a run may have made in `folder`
// (a private profile, a template build, or a scratch folder with its throw-away cache),
// for a folder that a killed run left: named after the profile's place, they would
// never be used or removed again. Never fails.
void removeEnginePipesOfProfilesIn(const std::filesystem::path& folder) noexcept;

}  // namespace qjbconv::engine

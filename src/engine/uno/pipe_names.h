#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qjbconv::engine {

// Every connection pipe of ours is named with this prefix and an unguessable part.
inline constexpr char kConnectionPipePrefix[] = "qjbconv-";

// Where the engine's runtime makes its pipes unless it is told to make them elsewhere.
inline constexpr char kSharedPipeFolder[] = "/tmp";

// Where the engine's runtime puts the socket of a pipe named `name` in `folder` for this
// user, and where else it may be: the runtime leaves the user id out of the name when the
// user has no entry in the user database (common in containers).
[[nodiscard]] std::vector<std::filesystem::path> pipeFiles(const std::filesystem::path& folder,
                                                           const std::string& name);

// Removes the connection pipes of this user in the shared folder that nobody listens on
// any more (their engine, which could not make them elsewhere, was killed with its run).
// Never fails.
void removeAbandonedPipes() noexcept;

// Removes `socketFile` when it is a socket of this user that nobody listens on and that
// was made long enough ago (see olderThanAStart), or whatever its age with `evenIfYoung`
// (for a pipe that nobody else can be starting, such as the one of a leased profile).
void removeIfNobodyListens(const std::filesystem::path& socketFile,
                           bool evenIfYoung = false) noexcept;

// A new connection pipe name: the prefix and 32 random hex digits.
[[nodiscard]] std::string newConnectionPipeName();

// The engine's own single-instance pipe for a profile: named after the MD5 of the
// profile's URL as 16-bit text, each byte in hex without a leading zero. A killed engine
// leaves it behind.
[[nodiscard]] std::string instancePipeName(const std::filesystem::path& profileFolder);

// Removes that pipe of `profileFolder` in the shared folder when nobody listens on it,
// whatever its age: for a profile nobody else can be starting an engine on. Never fails.
void removeInstancePipesOf(const std::filesystem::path& profileFolder) noexcept;

}  // namespace qjbconv::engine

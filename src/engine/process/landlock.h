#pragma once

#include <filesystem>
#include <vector>

namespace qjbconv::engine {

// What one engine may touch in the file system, and on the network, enforced by the
// kernel's Landlock once the engine has restricted itself with it.
struct FileAccess {
  std::vector<std::filesystem::path> readable;  // read only (and list, for folders)
  std::vector<std::filesystem::path> writable;  // read, write, make and remove
};

// A Landlock ruleset: the installation, system libraries, configuration, fonts and
// devices the engine needs, readable and executable; `access` on top; sockets may be made
// in the temp folder (for the engine's pipes); and, where the kernel has network rules,
// no TCP connection or binding at all. -1 when this kernel offers no Landlock.
[[nodiscard]] int makeEngineRuleset(const FileAccess& access);

// A ruleset that allows nothing at all: no file, no TCP, and (where the kernel can) no
// abstract socket and no signal out. -1 when this kernel offers no Landlock.
[[nodiscard]] int makeEmptyRuleset() noexcept;

// Lets the calling process read its own /proc entry under `ruleset`, and no other
// process's: called by the engine's process before it restricts itself (async-signal-safe).
[[nodiscard]] bool allowOwnProcessEntry(int ruleset) noexcept;

}  // namespace qjbconv::engine

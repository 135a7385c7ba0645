#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qjbconv::posix {

// Who a child of ours is, for what it is given of our environment.
enum class Child {
  // A program we start for one job (the engine): how to find programs and how to write
  // text (PATH, LANG, LANGUAGE, LC_*, TZ), nothing the caller keeps there besides
  // (tokens, agent sockets, a session bus).
  kProgram,
  // The keeper of spares: that, where the user's files are (HOME, XDG_CACHE_HOME,
  // TMPDIR) and our own settings (QJBCONV_*).
  kKeeper,
};

// Whether `entry` ("NAME=value") is passed on to `child`.
[[nodiscard]] bool isPassedOn(std::string_view entry, Child child);

// This process's entries that decide how a program writes dates, times and numbers (TZ,
// LANG, LANGUAGE, LC_*), sorted, one per line: two processes with the same write them
// alike.
[[nodiscard]] std::string localeAndZone();

// This process's entries passed on to `child`, with `set`'s entries ("NAME=value") in
// place of those of the same names, in that order.
[[nodiscard]] std::vector<std::string> environmentFor(Child child,
                                                      const std::vector<std::string>& set = {});

}  // namespace qjbconv::posix

#include "posix/environment.h"

#include <algorithm>

extern char** environ;

namespace qjbconv::posix {

bool isPassedOn(std::string_view entry, Child child) {
  for (const std::string_view name : {"PATH=", "LANG=", "LANGUAGE=", "TZ="}) {
    if (entry.starts_with(name)) return true;
  }
  if (entry.starts_with("LC_")) return true;
  if (child != Child::kKeeper) return false;
  for (const std::string_view name : {"HOME=", "XDG_CACHE_HOME=", "TMPDIR="}) {
    if (entry.starts_with(name)) return true;
  }
  return entry.starts_with("QJBCONV_");
}

std::string localeAndZone() {
  std::vector<std::string_view> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view current(*entry);
    if (current.starts_with("LC_") || current.starts_with("LANG=") ||
        current.starts_with("LANGUAGE=") || current.starts_with("TZ="))
      entries.push_back(current);
  }
  std::sort(entries.begin(), entries.end());
  std::string joined;
  for (const auto& entry : entries) (joined += entry) += '\n';
  return joined;
}

std::vector<std::string> environmentFor(Child child, const std::vector<std::string>& set) {
  std::vector<std::string> passed;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view current(*entry);
    if (!isPassedOn(current, child)) continue;
    bool replaced = false;
    for (const auto& given : set) {
      replaced = replaced || current.starts_with(given.substr(0, given.find('=') + 1));
    }
    if (!replaced) passed.emplace_back(current);
  }
  passed.insert(passed.end(), set.begin(), set.end());
  return passed;
}

}  // namespace qjbconv::posix

#include "engine/uno/word_fonts.h"

#include <sys/stat.h>

#include "posix/running_program.h"

namespace qjbconv::engine {

std::optional<std::string> wordFontSettings() {
  auto path = posix::programBeside(kWordFontsFile);
  struct stat info {};
  if (!path || ::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return path;
}

}  // namespace qjbconv::engine

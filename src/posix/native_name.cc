#include "posix/native_name.h"

#include <algorithm>

#include "base/failure.h"
#include "base/utf8.h"

namespace qjbconv::posix {

std::string nativePath(const std::u16string& name) {
  if (name.starts_with(u"\\\\")) {
    throw Failure(failures::kBadFileName)
        .in(name)
        .because(u"a network name, which this host cannot reach");
  }
  if (name.find(u'\0') != std::u16string::npos) {
    throw Failure(failures::kBadFileName).because(u"the name holds a NUL character");
  }
  std::string path = toUtf8(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace qjbconv::posix

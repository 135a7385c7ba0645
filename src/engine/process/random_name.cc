#include "engine/process/random_name.h"

#include <sys/random.h>

#include <cerrno>

#include "base/failure.h"
#include "base/hex.h"

namespace qjbconv::engine {

std::string unguessableName() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno != EINTR) throw Failure(failures::kCannotCreateObject);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  return lowerHex(bytes);
}

}  // namespace qjbconv::engine

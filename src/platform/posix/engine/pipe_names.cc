#include "platform/posix/engine/pipe_names.h"

#include <rtl/digest.h>
#include <unistd.h>

#include <vector>

#include "platform/posix/engine/hex.h"
#include "platform/posix/engine/installation.h"
#include "platform/posix/engine/random_name.h"

namespace qjbconv::engine {

std::filesystem::path pipeFile(const std::string& name) {
  return std::filesystem::path("/tmp") / ("OSL_PIPE_" + std::to_string(::getuid()) + "_" + name);
}

std::vector<std::filesystem::path> pipeFiles(const std::string& name) {
  return {pipeFile(name), std::filesystem::path("/tmp") / ("OSL_PIPE_" + name)};
}

std::string newConnectionPipeName() {
  return kConnectionPipePrefix + unguessableName();
}

std::string instancePipeName(const std::filesystem::path& profileFolder) {
  const std::string url = fileUrl(profileFolder);
  std::vector<unsigned char> utf16le;
  for (unsigned char c : url) {  // the URL is ASCII: each byte is one 16-bit unit
    utf16le.push_back(c);
    utf16le.push_back(0);
  }
  unsigned char digest[RTL_DIGEST_LENGTH_MD5];
  rtl_digest_MD5(utf16le.data(), static_cast<sal_uInt32>(utf16le.size()), digest, sizeof digest);
  return "SingleOfficeIPC_" + lowerHexWithoutLeadingZeros(digest);
}

}  // namespace qjbconv::engine

#include "engine/uno/pipe_names.h"

#include <rtl/digest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <vector>

#include "base/hex.h"
#include "engine/process/leased_folder.h"
#include "engine/process/random_name.h"
#include "engine/uno/installation.h"
#include "posix/unix_address.h"

namespace qjbconv::engine {

std::vector<std::filesystem::path> pipeFiles(const std::filesystem::path& folder,
                                             const std::string& name) {
  return {folder / ("OSL_PIPE_" + std::to_string(::getuid()) + "_" + name),
          folder / ("OSL_PIPE_" + name)};
}

void removeIfNobodyListens(const std::filesystem::path& socketFile, bool evenIfYoung) noexcept {
  struct stat info {};
  // A socket is bound a moment before it listens; a young one may be a live engine's.
  if (::lstat(socketFile.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
      info.st_uid != ::getuid() || (!evenIfYoung && !olderThanAStart(info)))
    return;
  const std::string path = socketFile.string();
  const auto address = posix::unixAddress(path);
  if (!address) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const bool refused =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 &&
      errno == ECONNREFUSED;
  ::close(fd);
  if (refused) ::unlink(path.c_str());
}

void removeAbandonedPipes() noexcept {
  const auto names = pipeFiles(kSharedPipeFolder, kConnectionPipePrefix);
  const std::string withUser = names[0].filename().string();
  const std::string withoutUser = names[1].filename().string();
  std::error_code error;
  for (std::filesystem::directory_iterator it(kSharedPipeFolder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(withUser) || name.starts_with(withoutUser))
      removeIfNobodyListens(it->path());
  }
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

void removeInstancePipesOf(const std::filesystem::path& profileFolder) noexcept {
  try {
    for (const auto& pipe : pipeFiles(kSharedPipeFolder, instancePipeName(profileFolder)))
      removeIfNobodyListens(pipe, /*evenIfYoung=*/true);
  } catch (...) {  // no memory for a name: left for the next sweep
  }
}

}  // namespace qjbconv::engine

#include "engine/shelf/sealed_document.h"

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/failure.h"
#include "engine/process/random_name.h"
#include "posix/ending_signals.h"
#include "posix/posix_error.h"
#include "posix/write_all.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using posix::UniqueFd;
using Clock = std::chrono::steady_clock;

// A part of a document read at once: small enough that a deadline is looked at often.
constexpr std::size_t kPart = 1u << 20;

UniqueFd newMemoryFile() {
  return UniqueFd(::memfd_create("document", MFD_CLOEXEC | MFD_ALLOW_SEALING));
}

// Seals what was written and goes back to its start, where a judge reads from.
std::optional<UniqueFd> sealed(UniqueFd memory) {
  if (::fcntl(memory.get(), F_ADD_SEALS, kDocumentSeals) != 0 ||
      ::lseek(memory.get(), 0, SEEK_SET) != 0)
    return std::nullopt;
  return memory;
}

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name.size() <= kLongestDocumentName && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The size of a document sent as a sealed memory file that is ours to read; refused
// otherwise. Only a memory file takes seals, so its seals tell it is one.
off_t sealedSize(int sealed) {
  if (sealed < 0) throw Failure(failures::kInvalidCall, u"an open needs the document");
  struct stat info {};
  const int seals = ::fcntl(sealed, F_GET_SEALS);
  const int access = ::fcntl(sealed, F_GETFL) & O_ACCMODE;
  if (::fstat(sealed, &info) != 0 || !S_ISREG(info.st_mode) || seals < 0 ||
      (seals & kDocumentSeals) != kDocumentSeals || (access != O_RDONLY && access != O_RDWR))
    throw Failure(failures::kInvalidCall, u"the document is not a sealed memory file");
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > kLargestWarmDocument)
    throw Failure(failures::kInvalidCall, u"the document is larger than a spare takes");
  return info.st_size;
}

bool holdsAnything(int folder) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listing < 0 ? nullptr : ::fdopendir(listing);
  if (!entries) {
    if (listing >= 0) ::close(listing);
    return true;  // what cannot be looked at is taken as taken
  }
  bool found = false;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") found = true;
  }
  ::closedir(entries);
  return found;
}

// The bytes of `from` (`size` of them, read from its start whatever its position) into
// `to`; false with errno set when a read or write fails.
bool copyBytes(int from, off_t size, int to) {
  std::vector<char> part(kPart);
  for (off_t at = 0; at < size;) {
    const ssize_t got = ::pread(from, part.data(), part.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // shorter than its sealed size: not a document we can trust
      return false;
    }
    if (!posix::writeAll(to, {part.data(), static_cast<std::size_t>(got)})) return false;
    at += got;
  }
  return true;
}

}  // namespace

std::optional<UniqueFd> sealedCopyOf(const fs::path& input, Clock::time_point deadline) {
  // Not waiting on a pipe or a device at that name: only a regular file is read.
  const UniqueFd file(::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uintmax_t>(info.st_size) > kLargestWarmDocument)
    return std::nullopt;
  UniqueFd memory = newMemoryFile();
  if (!memory) return std::nullopt;
  std::vector<char> part(kPart);
  // One part beyond the largest tells a file that grew past it since it was looked at.
  for (std::uintmax_t read = 0; read <= kLargestWarmDocument;) {
    if (Clock::now() >= deadline) return std::nullopt;
    const ssize_t got = ::read(file.get(), part.data(), part.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return sealed(std::move(memory));
    if (!posix::writeAll(memory.get(), {part.data(), static_cast<std::size_t>(got)}))
      return std::nullopt;
    read += static_cast<std::uintmax_t>(got);
  }
  return std::nullopt;
}

std::optional<UniqueFd> sealedDocument(std::string_view bytes) {
  UniqueFd memory = newMemoryFile();
  if (!memory || bytes.size() > kLargestWarmDocument || !posix::writeAll(memory.get(), bytes))
    return std::nullopt;
  return sealed(std::move(memory));
}

fs::path copyIntoInbox(const fs::path& inbox, std::string_view name, int sealed) {
  const off_t size = sealedSize(sealed);
  if (!isPlainFileName(name))
    throw Failure(failures::kBadFileName, u"a document's name is a plain file name");
  const UniqueFd folder(::open(inbox.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) throw posix::posixFailure(errno, inbox.native());
  if (holdsAnything(folder.get()))
    throw Failure(failures::kInvalidCall, u"a spare opens one document");
  const std::string own = unguessableName();
  const fs::path copy = inbox / own / std::string(name);
  // A stop waits for the copy rather than races it: a stop that took the keeper's folders
  // down meanwhile would otherwise leave what the copy made after it.
  posix::VisibleStep step;
  if (::mkdirat(folder.get(), own.c_str(), 0700) != 0)
    throw posix::posixFailure(errno, (inbox / own).native(), true);
  const std::string inFolder = own + "/" + std::string(name);
  const UniqueFd file(::openat(folder.get(), inFolder.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file || !copyBytes(sealed, size, file.get())) {
    const int error = errno;
    ::unlinkat(folder.get(), inFolder.c_str(), 0);
    ::unlinkat(folder.get(), own.c_str(), AT_REMOVEDIR);
    throw posix::posixFailure(error, copy.native(), true);
  }
  return copy;
}

}  // namespace qjbconv::engine

#include "host/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "base/failure.h"
#include "base/first_failure.h"
#include "base/first_line.h"
#include "base/utf8.h"
#include "base/wildcard.h"
#include "host/posix/secret_file.h"
#include "posix/encoding.h"
#include "posix/native_name.h"
#include "posix/posix_error.h"
#include "posix/resolved_path.h"
#include "posix/running_program.h"
#include "posix/sticky_folder.h"
#include "posix/unique_fd.h"

namespace qjbconv::posix {
namespace {

std::string join(const std::string& folder, const std::string& leaf) {
  return folder == "/" ? "/" + leaf : folder + "/" + leaf;
}

bool isHidden(const std::string& leaf) {
  return !leaf.empty() && leaf[0] == '.';
}

bool isPlainFile(const std::string& path, const std::string& leaf) {
  struct stat info {};
  return !isHidden(leaf) && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isReadOnly(const struct stat& info) {
  return (info.st_mode & S_IWUSR) == 0;
}

[[noreturn]] void fail(int error, const std::string& path, bool creating = false) {
  throw posixFailure(error, path, creating);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The plain files of `folder` whose names match `pattern`, sorted. Throws the errno of
// a folder that cannot be listed.
std::vector<std::string> matchingPlainFiles(const FolderAndLeaf& where) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(where.folder.c_str()));
  if (!dir) fail(errno == ENOENT ? ENOTDIR : errno, where.folder);
  const std::u16string pattern = fromAnsi(where.leaf);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string leaf = entry->d_name;
    if (isHidden(leaf) || !matchesWildcards(fromAnsi(leaf), pattern)) continue;
    if (isPlainFile(join(where.folder, leaf), leaf)) names.push_back(leaf);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Judged and removed relative to the folder resolved for the job where it was (so a
// folder swapped for a link meanwhile changes nothing), or to the folder opened now.
void deleteOne(const std::string& path) {
  const auto [folder, leaf] = splitPath(path);
  UniqueFd opened;
  const int at = heldOrOpenedFolder(folder, opened);
  if (at < 0) fail(errno, path);
  struct stat info {};
  if (::fstatat(at, leaf.c_str(), &info, 0) != 0) fail(errno, path);
  if (!S_ISREG(info.st_mode))
    throw Failure(failures::kFileNotFound).in(fromAnsi(path)).because(u"it is not a plain file");
  if (isReadOnly(info))
    throw Failure(failures::kPathFileAccess).in(fromAnsi(path)).because(u"it is read-only");
  if (::unlinkat(at, leaf.c_str(), 0) != 0) fail(errno, path);
}

std::string runningExecutable() {
  auto program = posix::runningProgram();
  if (!program) fail(errno, "/proc/self/exe");
  return std::move(*program);
}

}  // namespace

std::u16string PosixFileSystem::shownName(const std::u16string& name) {
  std::u16string shown = name;
  // A network name stays as written: it never reaches the file system here.
  if (!shown.starts_with(u"\\\\")) std::replace(shown.begin(), shown.end(), u'\\', u'/');
  return shown;
}

// The name the program was started by, with its folder resolved: a caller that links the
// installed program into its own folder and starts it there finds the job there, not in
// the installation's folder. A program started from a descriptor has no such name; its
// file's own folder serves.
std::string startedAs() {
  const char* name = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  const std::string_view started = name ? name : "";
  if (started.empty() || started.starts_with("/dev/fd/") || started.starts_with("/proc/"))
    return runningExecutable();
  const std::string resolved = resolvePath(std::string(started));
  return resolved.starts_with('/') ? resolved : runningExecutable();
}

std::u16string PosixFileSystem::executableFolder() {
  return fromAnsi(splitPath(startedAs()).folder);
}

std::u16string PosixFileSystem::executablePath() {
  return fromAnsi(runningExecutable());
}

std::u16string PosixFileSystem::readFirstLine(const std::u16string& name) {
  const std::string path = nativePath(name);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail(errno, path);
  const UniqueFd closer(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail(errno, path);
  if (S_ISDIR(info.st_mode))
    throw Failure(failures::kPathFileAccess).in(fromAnsi(path)).because(u"it is a folder");

  // A line ends at a carriage return, and here also at a line feed: Linux programs end
  // their lines with one.
  FirstLine line(FirstLine::Ends::kAlsoAtLineFeed, kLongestFirstLine);
  char chunk[4096];
  bool any = false;
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno, path);
    }
    if (got == 0) break;
    any = true;
    if (!line.take(std::string_view(chunk, static_cast<std::size_t>(got)))) break;
  }
  if (!any) throw Failure(failures::kInputPastEnd).in(fromAnsi(path)).because(u"it is empty");
  if (line.tooLong()) throw firstLineTooLong(fromAnsi(path));
  switch (line.encoding()) {
    case TextEncoding::kUtf16LittleEndian:
    case TextEncoding::kUtf16BigEndian:
      return line.utf16Text();
    case TextEncoding::kUtf8:
    case TextEncoding::kUnmarked:
      break;
  }
  return fromAnsi(line.bytes());
}

std::u16string PosixFileSystem::readSecretFirstLine(const std::u16string& name) {
  return posix::readSecretFirstLine(nativePath(name));
}

std::u16string PosixFileSystem::findFirstPlainFile(const std::u16string& pattern) {
  const FolderAndLeaf where = splitPath(nativePath(pattern));
  if (where.leaf.empty()) return {};
  if (!hasWildcards(fromAnsi(where.leaf))) {
    const std::string path = join(where.folder, where.leaf);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return {};
      fail(errno, path);
    }
    return !isHidden(where.leaf) && S_ISREG(info.st_mode) ? fromAnsi(where.leaf) : std::u16string();
  }
  std::vector<std::string> names;
  try {
    names = matchingPlainFiles(where);
  } catch (const Failure& failure) {
    if (failure.number() == failures::kPathNotFound) return {};
    throw;
  }
  return names.empty() ? std::u16string() : fromAnsi(names.front());
}

std::int64_t PosixFileSystem::fileLength(const std::u16string& name) {
  const std::string path = nativePath(name);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) fail(errno, path);
  if (S_ISDIR(info.st_mode))
    throw Failure(failures::kFileNotFound).in(fromAnsi(path)).because(u"it is a folder");
  return static_cast<std::int64_t>(info.st_size);
}

void PosixFileSystem::deleteMatching(const std::u16string& name) {
  const std::string path = nativePath(name);
  const FolderAndLeaf where = splitPath(path);
  if (!hasWildcards(fromAnsi(where.leaf))) {
    deleteOne(path);
    return;
  }
  const auto names = matchingPlainFiles(where);
  if (names.empty())
    throw Failure(failures::kFileNotFound).in(fromAnsi(path)).because(u"no file matches");
  forEachKeepingFirstFailure(names,
                             [&](const std::string& leaf) { deleteOne(join(where.folder, leaf)); });
}

FileSystem::Handle PosixFileSystem::createFile(const std::u16string& name) {
  const std::string path = nativePath(name);
  const auto refuse = [&](const char16_t* why) {
    return Failure(failures::kPathFileAccess).in(fromAnsi(path)).because(why);
  };
  // A folder, a device or a pipe is refused before it is opened (opening some devices does
  // something); what is emptied is then judged again on the descriptor, since the name may
  // have changed meanwhile.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    throw refuse(S_ISLNK(info.st_mode) ? u"it is a symbolic link" : u"it is not a plain file");
  // A link is never followed, so a link planted under this name cannot have us empty or
  // make a file elsewhere; not blocking, so a pipe put there since the check does not hold
  // the run until somebody reads it.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0 && errno == ELOOP) throw refuse(u"it is a symbolic link");
  if (fd < 0) {
    const int error = errno;
    const auto [folder, leaf] = splitPath(path);
    const UniqueFd opened(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (opened) {
      if (auto refusal = stickyFolderRefusal(error, opened.get(), leaf, path)) throw *refusal;
    }
    fail(error, path, /*creating=*/true);
  }
  UniqueFd file(fd);
  if (::fstat(fd, &info) != 0) fail(errno, path);
  if (!S_ISREG(info.st_mode)) throw refuse(u"it is not a plain file");
  if (isReadOnly(info)) throw refuse(u"it is read-only");
  if (::ftruncate(fd, 0) != 0) fail(errno, path);
  return file.release();
}

void PosixFileSystem::close(Handle handle) {
  if (::close(handle) != 0) fail(errno, {});
}

void PosixFileSystem::createFolder(const std::u16string& name) {
  const std::string path = nativePath(name);
  if (::mkdir(path.c_str(), 0777) != 0) fail(errno, path, /*creating=*/true);
}

bool PosixFileSystem::isFolder(const std::u16string& name) {
  try {
    struct stat info {};
    return !name.empty() && ::stat(nativePath(name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  } catch (const Failure&) {
    return false;
  }
}

bool PosixFileSystem::sameFile(const std::u16string& first, const std::u16string& second) {
  try {
    struct stat a {
    }, b{};
    return ::stat(nativePath(first).c_str(), &a) == 0 &&
           ::stat(nativePath(second).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace qjbconv::posix

namespace qjbconv::posix {

bool PosixFileSystem::holdsOtherThanAFile(const std::u16string& name) {
  try {
    // A link is judged by what it leads to (/proc/self/fd/1 leads to a pipe or a
    // terminal); one that leads nowhere holds nothing.
    struct stat info {};
    const std::string path = nativePath(name);
    if (name.empty() || ::lstat(path.c_str(), &info) != 0) return false;
    if (S_ISLNK(info.st_mode) && ::stat(path.c_str(), &info) != 0) return false;
    return !S_ISREG(info.st_mode);
  } catch (const Failure&) {
    return false;
  }
}

std::u16string PosixFileSystem::resolvedName(const std::u16string& name) {
  try {
    // Names travel as text and reach the system as UTF-8: a folder whose name is not
    // UTF-8 could not be named again, so the name stays as written.
    auto resolved = fromUtf8(resolvePath(nativePath(name)));
    return resolved ? *std::move(resolved) : name;
  } catch (const Failure&) {
    return name;  // a network name, or one the system cannot take
  }
}

}  // namespace qjbconv::posix

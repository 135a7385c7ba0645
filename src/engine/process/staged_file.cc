#include "engine/process/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"
#include "engine/process/cleanup_on_stop.h"
#include "engine/process/random_name.h"
#include "posix/encoding.h"
#include "posix/ending_signals.h"
#include "posix/posix_error.h"
#include "posix/resolved_path.h"
#include "posix/sticky_folder.h"

namespace qjbconv::engine {
namespace {

std::string hiddenLeaf() {
  return ".~qjbconv-" + unguessableName() + ".part";
}

std::string procPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

StagedFile::StagedFile(int folder, std::string shownPath)
    : folder_(folder), shownPath_(std::move(shownPath)) {
  file_.reset(::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (file_) return;
  // EISDIR or EOPNOTSUPP: a file system without unnamed files.
  if (errno != EISDIR && errno != EOPNOTSUPP) fail(errno);
  setHiddenName(hiddenLeaf());  // tracked first: a stop may come while it is made
  file_.reset(::openat(folder_, hiddenName_.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!file_) {
    const int error = errno;
    forget(hiddenPath_);
    hiddenName_.clear();
    fail(error);
  }
}

StagedFile::~StagedFile() {
  dropHiddenName();
}

void StagedFile::fail(int error) const {
  throw posix::posixFailure(error, shownPath_, /*creating=*/true);
}

void StagedFile::dropHiddenName() noexcept {
  if (hiddenName_.empty()) return;
  ::unlinkat(folder_, hiddenName_.c_str(), 0);
  forget(hiddenPath_);
  hiddenName_.clear();
}

void StagedFile::giveHiddenName() {
  const std::string leaf = hiddenLeaf();
  // Linking the descriptor's /proc entry needs no privilege, as linking the descriptor
  // itself would.
  if (::linkat(AT_FDCWD, procPath(fd()).c_str(), folder_, leaf.c_str(), AT_SYMLINK_FOLLOW) != 0)
    fail(errno);
  setHiddenName(leaf);
}

// A stop removes the hidden name by its path (the folder's name as it was resolved).
void StagedFile::setHiddenName(const std::string& leaf) {
  hiddenName_ = leaf;
  hiddenPath_ = posix::splitPath(shownPath_).folder + "/" + leaf;
  track(hiddenPath_);
}

// What the name holds now, seen through the folder: refused unless it is nothing, a plain
// file that may be replaced, or a link.
bool StagedFile::mayTakeName(const std::string& leaf) const {
  struct stat there {};
  if (::fstatat(folder_, leaf.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    fail(errno);
  }
  const auto refuse = [&](int number, const char16_t* why) {
    return Failure(number).in(posix::fromAnsi(shownPath_)).because(why);
  };
  if (S_ISDIR(there.st_mode)) throw refuse(failures::kPathFileAccess, u"it is a folder");
  if (!S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode))
    throw refuse(failures::kPermissionDenied, u"it is not a regular file");
  // A read-only file is not replaced, as Windows refuses to replace one.
  if (S_ISREG(there.st_mode) && !(there.st_mode & S_IWUSR))
    throw refuse(failures::kPermissionDenied, u"it is read-only");
  return false;
}

void StagedFile::publish(const std::string& leaf) {
  if (::fsync(fd()) != 0) fail(errno);
  posix::VisibleStep step;
  const bool free = mayTakeName(leaf);
  if (hiddenName_.empty()) {
    // Where the name is free, the file appears under it in one step, and cannot replace
    // whatever appeared there since the look above.
    if (free) {
      if (::linkat(AT_FDCWD, procPath(fd()).c_str(), folder_, leaf.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return;
      if (errno != EEXIST) fail(errno);
      (void)mayTakeName(leaf);  // something appeared meanwhile: judged as it is now
    }
    giveHiddenName();
  }
  // Replaces the plain file or link seen above; the name then holds our file.
  if (::renameat(folder_, hiddenName_.c_str(), folder_, leaf.c_str()) != 0) {
    const int error = errno;
    if (auto refusal = posix::stickyFolderRefusal(error, folder_, leaf, shownPath_)) throw *refusal;
    fail(error);
  }
  forget(hiddenPath_);
  hiddenName_.clear();
}

StagedOutput::StagedOutput(const std::filesystem::path& output) {
  const std::filesystem::path folder = output.parent_path();
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw Failure(failures::kPathNotFound);
  if (::access(folder.c_str(), W_OK) != 0) throw Failure(failures::kPathFileAccess);
  if (::lstat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    throw Failure(failures::kPathFileAccess);
  const auto [folderName, leaf] = posix::splitPath(output.string());
  const int held = posix::heldOrOpenedFolder(folderName, folder_);
  if (held < 0) throw posix::posixFailure(errno, output.string(), /*creating=*/true);
  leaf_ = leaf;
  staged_ = std::make_unique<StagedFile>(held, output.string());
}

}  // namespace qjbconv::engine

#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "posix/unique_fd.h"

namespace qjbconv::engine {

// A file written in a folder and given its name only when whole. It is made as an unnamed
// file of the folder, so a run killed while writing it leaves nothing there; where the
// file system cannot make one, under a hidden name of ours that a stop removes.
class StagedFile {
 public:
  // `folder` is a descriptor of the folder (held, not owned); `shownPath` names the final
  // file in failures, which carry the system's reason.
  StagedFile(int folder, std::string shownPath);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  [[nodiscard]] int fd() const noexcept { return file_.get(); }

  // Makes what was written durable and names it `leaf` in the folder, in one visible step
  // (a run being stopped names nothing). Only a plain file or a link of that name is
  // replaced, never what the link leads to; anything else there (a folder, a device, a
  // pipe, a socket) is refused and left as it is, as is a plain file that is read-only.
  void publish(const std::string& leaf);

 private:
  [[noreturn]] void fail(int error) const;
  [[nodiscard]] bool mayTakeName(const std::string& leaf) const;
  void giveHiddenName();
  void setHiddenName(const std::string& leaf);
  void dropHiddenName() noexcept;

  int folder_;
  std::string shownPath_;
  posix::UniqueFd file_;
  std::string hiddenName_;  // the file's name while staged, if it has one
  std::string hiddenPath_;  // the same, as a path, for a stop to remove
};

// An output about to be written: its folder checked (failures 76 and 75 for a folder that
// is missing or not writable, 75 for a folder of the output's name) before anybody spends
// time on the document, and its staged file made in that folder.
class StagedOutput {
 public:
  explicit StagedOutput(const std::filesystem::path& output);
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  [[nodiscard]] int fd() const noexcept { return staged_->fd(); }
  // Names what was written as the output (see StagedFile::publish).
  void publish() { staged_->publish(leaf_); }

 private:
  posix::UniqueFd folder_;  // when the output's folder had to be opened
  std::string leaf_;
  std::unique_ptr<StagedFile> staged_;
};

}  // namespace qjbconv::engine

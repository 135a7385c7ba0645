#pragma once

#include <windows.h>

#include <map>

#include "platform/file_system.h"

namespace qjbconv::windows {

// The Win32 file system, through wide-character calls only. Hidden and system files
// are not plain files; a read-only file refuses deletion (75).
class WindowsFileSystem : public FileSystem {
 public:
  ~WindowsFileSystem() override;
  std::u16string executableFolder() override;
  std::u16string executablePath() override;
  std::u16string readFirstLine(const std::u16string& name) override;
  std::u16string readSecretFirstLine(const std::u16string& name) override;
  std::u16string findFirstPlainFile(const std::u16string& pattern) override;
  std::int64_t fileLength(const std::u16string& name) override;
  void deleteMatching(const std::u16string& name) override;
  Handle createFile(const std::u16string& name) override;
  void close(Handle handle) override;
  void createFolder(const std::u16string& name) override;
  bool isFolder(const std::u16string& name) override;
  bool holdsOtherThanAFile(const std::u16string& name) override;
  std::u16string resolvedName(const std::u16string& name) override;
  bool sameFile(const std::u16string& first, const std::u16string& second) override;

 private:
  std::map<Handle, HANDLE> open_;
  Handle next_ = 1;
};

}  // namespace qjbconv::windows

#pragma once

#include <string>

#include "platform/file_system.h"

namespace qjbconv::posix {

// Windows-style names on a POSIX file system: "\" and "/" both separate folders, a name
// that begins with two backslashes is a network name this host cannot reach (52), files
// whose name begins with "." are hidden, a file without owner write permission is
// read-only (deleting it fails with 75), wildcards act in the last component only.
class PosixFileSystem : public FileSystem {
 public:
  std::u16string shownName(const std::u16string& name) override;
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
};

}  // namespace qjbconv::posix

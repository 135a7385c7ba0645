#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/file_system.h"

namespace qjbconv::testing {

struct FakeFileAttributes {
  bool hidden = false;
  bool system = false;
  bool readOnly = false;
  bool othersMayRead = false;  // refused as a secret's file
};

// An in-memory file system with Windows-style names ("\" and "/" both separate
// folders, letter case counts, as on the POSIX host). It logs what was read, removed
// and created, and fails any operation on any name with any number on request.
class FakeFileSystem : public FileSystem {
 public:
  enum class Op { kRead, kFind, kLength, kDelete, kCreate, kCreateFolder };

  using Attributes = FakeFileAttributes;

  // Adds a file (and the folders above it). The content is counted in characters.
  void addFile(const std::u16string& name, const std::u16string& content = u"",
               Attributes attributes = {});
  void addFolder(const std::u16string& name);
  [[nodiscard]] bool exists(const std::u16string& name) const;
  [[nodiscard]] bool folderExists(const std::u16string& name) const;
  [[nodiscard]] std::u16string content(const std::u16string& name) const;

  // The next calls of `op` on `name` (as passed, before normalising) fail with `number`.
  void failOn(Op op, const std::u16string& name, int number);

  std::u16string exeFolder = u"C:\\app";
  // Lines end at a carriage return; with this, also at a line feed (the POSIX host's rule).
  bool lineFeedEndsLine = false;
  std::vector<std::u16string> reads;    // readFirstLine and readSecretFirstLine
  std::vector<std::u16string> lookups;  // findFirstPlainFile
  std::vector<std::u16string> removed;  // each file deleted
  std::vector<std::u16string> created;  // each file created or emptied
  std::vector<std::u16string> foldersCreated;

  // A name as this file system keeps it: "/" turned into "\".
  static std::u16string normal(const std::u16string& name);

  std::u16string executableFolder() override { return exeFolder; }
  std::u16string executablePath() override { return exeFolder + u"\\qjbconv.exe"; }
  std::u16string readFirstLine(const std::u16string& name) override;
  std::u16string readSecretFirstLine(const std::u16string& name) override;
  std::u16string findFirstPlainFile(const std::u16string& pattern) override;
  std::int64_t fileLength(const std::u16string& name) override;
  void deleteMatching(const std::u16string& name) override;
  Handle createFile(const std::u16string& name) override;
  void close(Handle handle) override;
  void createFolder(const std::u16string& name) override;
  bool isFolder(const std::u16string& name) override { return folderExists(name); }
  // Only folders are other than files here.
  bool holdsOtherThanAFile(const std::u16string& name) override { return folderExists(name); }
  // As Windows resolves a name: "." and ".." taken out as text; a name without them stays
  // as it is written.
  std::u16string resolvedName(const std::u16string& name) override;
  bool sameFile(const std::u16string& first, const std::u16string& second) override;

 private:
  struct File {
    std::u16string content;
    Attributes attributes;
  };

  static std::u16string parentOf(const std::u16string& normalName);
  static std::u16string leafOf(const std::u16string& normalName);
  void throwIfInjected(Op op, const std::u16string& name) const;
  [[nodiscard]] bool parentExists(const std::u16string& normalName) const;
  std::vector<std::u16string> plainMatches(const std::u16string& normalPattern) const;
  void deleteOne(const std::u16string& normalName);

  std::map<std::u16string, File> files_;
  std::set<std::u16string> folders_;
  std::map<std::tuple<Op, std::u16string>, int> injected_;
  Handle nextHandle_ = 1;
  std::set<Handle> open_;
};

}  // namespace qjbconv::testing

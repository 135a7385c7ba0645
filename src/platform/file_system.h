#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/failure.h"
#include "base/number_text.h"

namespace qjbconv {

// The longest first line of a job file that is read, in bytes: room for two of the longest
// names a system allows (32767 UTF-16 units on Windows, up to 3 bytes each) and the
// numbers, and a bound on what reading the job costs.
inline constexpr std::size_t kLongestFirstLine = 1u << 20;

// A first line longer than that, in the file `name` (14).
[[nodiscard]] inline Failure firstLineTooLong(const std::u16string& name) {
  return std::move(Failure(failures::kOutOfStringSpace)
                       .in(name)
                       .because(u"its first line is longer than " +
                                numberText(static_cast<std::int64_t>(kLongestFirstLine)) +
                                u" bytes"));
}

// The file system as the system sees it: Windows-style names, where "\" separates
// folders. Every method raises a Failure with the host's number for the native error;
// the numbers each can raise are listed with it.
class FileSystem {
 public:
  using Handle = int;

  virtual ~FileSystem() = default;

  // The folder that holds the running executable, without a trailing separator
  // (except at the root of a drive, where the host writes one). Where the host has
  // symbolic links, the folder of the link the program was started through.
  virtual std::u16string executableFolder() = 0;

  // The full name of the running executable.
  virtual std::u16string executablePath() = 0;

  // The first line of a text file in the ANSI code page, or in UTF-16 (either byte order)
  // or UTF-8 when a byte-order mark says so: it ends at the first CR, an LF right behind
  // that CR belongs to the line end, a lone LF stays in the text. At most
  // kLongestFirstLine bytes of it (the file's, after the mark) are read: a longer one is
  // refused (firstLineTooLong).
  // 53 missing file, 75 access refused or a folder, 76 missing folder, 52 bad name,
  // 62 the file is empty, 14 the line is too long.
  virtual std::u16string readFirstLine(const std::u16string& name) = 0;

  // The first line of a file that holds a secret (a password), read as readFirstLine reads
  // one. Only the user's own plain file is read, which nobody else may read or change (on
  // POSIX: not a link, owned by the running user, no permission for its group or others;
  // on Windows: a plain file); the running process keeps what it read out of any dump of
  // its memory, and no copy of the file's bytes is left behind. 75 a file of any other
  // kind (the cause says which rule it breaks), 53 missing, 62 the line is empty, 14 too
  // long.
  virtual std::u16string readSecretFirstLine(const std::u16string& name) = 0;

  // The name (last component only) of the first plain file (not a folder, not hidden,
  // not a system file) matching `pattern`, whose last component may hold "*" and "?";
  // empty when nothing matches. 52 bad or unreachable name, 76 missing folder.
  virtual std::u16string findFirstPlainFile(const std::u16string& pattern) = 0;

  // Length in bytes. 53 missing, 52 bad or unreachable name.
  virtual std::int64_t fileLength(const std::u16string& name) = 0;

  // Deletes every plain file that `name` matches ("*" and "?" in the last component).
  // Goes on after a file that cannot be deleted and then raises the first failure:
  // 53 nothing matches, 75 read-only or refused, 52 bad name, 76 missing folder.
  virtual void deleteMatching(const std::u16string& name) = 0;

  // Creates a file for writing, emptying one that exists. 75 refused, 76 missing folder.
  virtual Handle createFile(const std::u16string& name) = 0;
  virtual void close(Handle handle) = 0;

  // Creates one folder. 75 it exists or is refused, 76 its parent is missing.
  virtual void createFolder(const std::u16string& name) = 0;

  // The name as a person on this host would write it, for messages ("/app/WORK.QJB" for
  // "/app\WORK.QJB" where "/" separates folders). Raises nothing.
  virtual std::u16string shownName(const std::u16string& name) { return name; }

  // True when the name leads to an existing folder. Raises nothing.
  virtual bool isFolder(const std::u16string& name) = 0;

  // True when the name holds something that is not a plain file (a folder, a device, a
  // pipe, a socket), or a link to such a thing: nothing a document may be written over.
  // False for a name that holds nothing or cannot be looked up, and for a link that
  // leads nowhere. Raises nothing.
  virtual bool holdsOtherThanAFile(const std::u16string& name) = 0;

  // The name as the system will use it, resolved once: its folder as the file system
  // finds it, its last component as written. Every later step of a job uses this one
  // name. A name that cannot be resolved comes back as written. Raises nothing.
  virtual std::u16string resolvedName(const std::u16string& name) { return name; }

  // True when both names lead to the same existing file, however each is spelled.
  // Raises nothing: a name that cannot be looked up gives false.
  virtual bool sameFile(const std::u16string& first, const std::u16string& second) = 0;
};

}  // namespace qjbconv

#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace qjbconv::posix {

// What became of a line appended to a log file.
enum class LogWrite {
  kWritten,
  kNoFolder,     // the folder is not a real folder of the user's own that others cannot write
  kRefusedFile,  // the file is no plain file of the user's own (a link, a FIFO, another's)
  kBusy,         // another writer held the log past the bound of our wait
  kNotWritten,   // the file system refused the line (full, or out of quota): nothing of it kept
};

// A log file that the user can read where there is no system log: one line per call,
// appended whole (O_APPEND, one write under the folder's lock, cut back when the file
// system took only part of it), so that writers in several processes never mix their
// lines. Bounded: a line that would take the file past `bound` bytes first moves it to
// `<name>.1`, in place of an older one, and begins a new one, so the log never holds more
// than twice the bound. The folder and the file are the user's to look at but anybody's
// (of the same user) to tamper with: a link or a FIFO in the file's place, a folder
// replaced by a file or a link, are never followed nor written; the line is dropped. Never
// throws and never waits more than a moment.
class FileLog {
 public:
  static constexpr std::uint64_t kDefaultBound = 1024 * 1024;

  FileLog(std::filesystem::path folder, std::string name, std::uint64_t bound = kDefaultBound);

  // Appends `line` (made one line: control characters escaped) with the time, `tag` and
  // the process id before it.
  LogWrite append(std::string_view tag, std::string_view line) const noexcept;

 private:
  std::filesystem::path folder_;
  std::string name_;
  std::uint64_t bound_;
};

// One line of the log: "2027-01-05T02:06:36Z qjbconv-keeper[123]: text\n", its text made
// one line (control characters as \n, \t, \xNN) and cut to a length one write keeps whole.
[[nodiscard]] std::string logLine(std::time_t when, std::string_view tag, long pid,
                                  std::string_view text);

}  // namespace qjbconv::posix

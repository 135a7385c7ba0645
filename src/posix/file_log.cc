#include "posix/file_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "posix/private_folder.h"
#include "posix/unique_fd.h"

namespace qjbconv::posix {
namespace {

// A line's text is cut to this: a log line is a sentence, and one this long already says
// more than anybody reads; what is left keeps a line one write.
constexpr std::size_t kLongestText = 4000;

// Writers hold the lock for one open and one write; the wait leaves room for one that a
// loaded machine does not run for a while. One that holds it longer is stuck or hostile:
// the line is dropped rather than the program held.
constexpr auto kLockWait = std::chrono::seconds(2);

void appendEscaped(std::string& out, unsigned char c) {
  constexpr char kDigits[] = "0123456789abcdef";
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  if (c >= 0x20 && c != 0x7f) {
    out += static_cast<char>(c);
    return;
  }
  out += "\\x";
  out += kDigits[c >> 4];
  out += kDigits[c & 0xf];
}

// Takes the folder's lock, waiting no longer than kLockWait; false when it was not had.
bool lockWithinBound(int folder) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  auto pause = std::chrono::microseconds(200);
  while (::flock(folder, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
  return true;
}

// The log file in `folder`, made when missing: never through a link, never a FIFO's
// reader's wait, and only a plain file of the user's that no other name shares (a hard
// link would have us write into another of the user's files). Its size in `size`.
UniqueFd openLogFile(int folder, const std::string& name, std::uint64_t& size) {
  UniqueFd file(::openat(
      folder, name.c_str(),
      O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != ::getuid() || info.st_nlink != 1)
    return {};
  size = static_cast<std::uint64_t>(info.st_size);
  return file;
}

// Writes `bytes` whole or not at all: a part of a line left behind would run into the next.
bool writeWhole(int file, std::uint64_t sizeBefore, const std::string& bytes) {
  ssize_t written = 0;
  do {
    written = ::write(file, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written == static_cast<ssize_t>(bytes.size())) return true;
  // Where even the cut fails nothing more can be done: the next line follows the part.
  if (written > 0) {
    [[maybe_unused]] const bool cut = ::ftruncate(file, static_cast<off_t>(sizeBefore)) == 0;
  }
  return false;
}

}  // namespace

std::string logLine(std::time_t when, std::string_view tag, long pid, std::string_view text) {
  std::tm utc{};
  char stamp[32] = "0000-00-00T00:00:00Z";  // a time gmtime cannot tell
  if (::gmtime_r(&when, &utc) != nullptr)
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line =
      std::string(stamp) + " " + std::string(tag) + "[" + std::to_string(pid) + "]: ";
  const bool cut = text.size() > kLongestText;
  for (const char c : text.substr(0, kLongestText))
    appendEscaped(line, static_cast<unsigned char>(c));
  if (cut) line += "...";
  line += '\n';
  return line;
}

FileLog::FileLog(std::filesystem::path folder, std::string name, std::uint64_t bound)
    : folder_(std::move(folder)), name_(std::move(name)), bound_(bound) {}

LogWrite FileLog::append(std::string_view tag, std::string_view text) const noexcept {
  try {
    const std::string line = logLine(std::time(nullptr), tag, static_cast<long>(::getpid()), text);
    // A descriptor that can be locked (O_PATH cannot), of the folder itself, not a link's.
    const UniqueFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!isUsersOwnFolder(folder.get(), Privacy::kNotWritableByOthers)) return LogWrite::kNoFolder;
    // Under the lock one writer at a time looks at the size, moves the file and writes, so
    // that two never both move it (the second would put a new, short file in the place of
    // the full one) and no line goes into a file after it has been moved. Released as the
    // folder's descriptor closes.
    if (!lockWithinBound(folder.get())) return LogWrite::kBusy;
    std::uint64_t size = 0;
    UniqueFd file = openLogFile(folder.get(), name_, size);
    if (!file) return LogWrite::kRefusedFile;
    if (line.size() > bound_) return LogWrite::kNotWritten;
    if (size > 0 && size + line.size() > bound_) {
      // The name is replaced whatever held it before (a link too is only replaced, never
      // followed); where the older one's place cannot be taken, the bound holds all the same.
      if (::renameat(folder.get(), name_.c_str(), folder.get(), (name_ + ".1").c_str()) != 0)
        return LogWrite::kRefusedFile;
      file = openLogFile(folder.get(), name_, size);
      if (!file) return LogWrite::kRefusedFile;
    }
    return writeWhole(file.get(), size, line) ? LogWrite::kWritten : LogWrite::kNotWritten;
  } catch (...) {  // out of memory for the line itself: the line is lost, the program goes on
    return LogWrite::kNotWritten;
  }
}

}  // namespace qjbconv::posix

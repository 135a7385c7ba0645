#include "posix/file_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "posix/unique_fd.h"
#include "support/temp_folder.h"

namespace qjbconv::posix {
namespace {

namespace fs = std::filesystem;
using testing::readAll;

std::vector<std::string> linesOf(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream text(readAll(file));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The text after "tag[pid]: " of each line of `file`.
std::vector<std::string> textsOf(const fs::path& file) {
  std::vector<std::string> texts;
  for (const auto& line : linesOf(file)) texts.push_back(line.substr(line.find("]: ") + 3));
  return texts;
}

class FileLogTest : public ::testing::Test {
 protected:
  fs::path file() const { return folder.path() / "keeper.log"; }
  fs::path older() const { return folder.path() / "keeper.log.1"; }

  testing::TempFolder folder;
};

TEST_F(FileLogTest, ALineCarriesTheTimeInUtcTheTagAndThePidAndStaysOneLine) {
  EXPECT_EQ(logLine(86400 + 3661, "qjbconv-keeper", 42, "a\nb\tc\x01\x7f d"),
            "1970-01-02T01:01:01Z qjbconv-keeper[42]: a\\nb\\tc\\x01\\x7f d\n");

  const FileLog log(folder.path(), "keeper.log");
  ASSERT_EQ(log.append("qjbconv-keeper", "first\nsecond"), LogWrite::kWritten);
  ASSERT_EQ(log.append("qjbconv-keeper", "third"), LogWrite::kWritten);
  const auto lines = linesOf(file());
  ASSERT_EQ(lines.size(), 2u) << readAll(file());
  const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ qjbconv-keeper\[)" +
                           std::to_string(::getpid()) + R"(\]: (.*))");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(lines[0], parts, stamped)) << lines[0];
  EXPECT_EQ(parts[1], "first\\nsecond");
  EXPECT_TRUE(std::regex_match(lines[1], stamped)) << lines[1];
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600) << "the log is the user's alone to read";
}

// Each line that would take the file past the bound first moves it to keeper.log.1, in
// place of the older one: both stay within the bound, and together they end with the
// newest lines, none lost between them.
TEST_F(FileLogTest, AFileThatWouldPassTheBoundIsMovedOnceAndANewOneBegun) {
  constexpr std::uint64_t kBound = 400;
  const FileLog log(folder.path(), "keeper.log", kBound);
  std::vector<std::string> written;
  for (int i = 0; i < 40; ++i) {
    written.push_back("line " + std::to_string(i));
    ASSERT_EQ(log.append("tag", written.back()), LogWrite::kWritten) << i;
    ASSERT_LE(fs::file_size(file()), kBound) << i;
  }
  ASSERT_TRUE(fs::exists(older()));
  EXPECT_LE(fs::file_size(older()), kBound);
  const std::uint64_t lineSize = logLine(0, "tag", ::getpid(), "line 10").size();
  EXPECT_GT(fs::file_size(older()) + lineSize, kBound)
      << "keeper.log.1 was moved before it was full";
  auto kept = textsOf(older());
  for (const auto& text : textsOf(file())) kept.push_back(text);
  ASSERT_LT(kept.size(), written.size()) << "older lines than two files' worth were kept";
  EXPECT_EQ(kept, std::vector<std::string>(written.end() - static_cast<long>(kept.size()),
                                           written.end()));
}

// Unless told otherwise the bound is 1 MiB: the log never holds more than 2 MiB.
TEST_F(FileLogTest, TheBoundIsOneMebibyteUnlessToldOtherwise) {
  const FileLog log(folder.path(), "keeper.log");
  const std::string text(3000, 'x');
  const std::uint64_t lineSize = logLine(0, "tag", ::getpid(), text).size();
  std::uint64_t appended = 0;
  while (!fs::exists(older())) {
    ASSERT_EQ(log.append("tag", text), LogWrite::kWritten);
    ASSERT_LE(appended += lineSize, 2u << 20) << "the log was never moved";
  }
  EXPECT_LE(fs::file_size(older()), 1u << 20);
  EXPECT_GT(fs::file_size(older()) + lineSize, 1u << 20);
  EXPECT_EQ(fs::file_size(file()), lineSize);
}

// What may stand in the log's place, put there by another process of the user's: the log
// follows no link, opens no FIFO, device or folder, writes to no other's file and to no
// other file of the user's through a hard link, and leaves each as it was.
TEST_F(FileLogTest, WhatIsNoPlainFileOfTheUsersOwnIsNeitherFollowedNorWritten) {
  const testing::TempFolder elsewhere;
  const fs::path target = elsewhere.write("target", "untouched\n");
  const struct {
    const char* what;
    std::function<void(const fs::path&)> put;
  } cases[] = {
      {"a link to another file", [&](const fs::path& at) { fs::create_symlink(target, at); }},
      {"a link to nowhere",
       [&](const fs::path& at) { fs::create_symlink(elsewhere.path() / "made", at); }},
      {"a hard link to another file",
       [&](const fs::path& at) { fs::create_hard_link(target, at); }},
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
      {"another user's file",
       [](const fs::path& at) {
         std::ofstream(at) << "theirs\n";
         ASSERT_EQ(::chown(at.c_str(), 4242, 4242), 0) << "the test changes owners as root";
       }},
  };
  for (const auto& hostile : cases) {
    SCOPED_TRACE(hostile.what);
    const testing::TempFolder place;
    const fs::path at = place.path() / "keeper.log";
    hostile.put(at);
    const auto before = fs::symlink_status(at).type();
    EXPECT_EQ(FileLog(place.path(), "keeper.log").append("tag", "line"), LogWrite::kRefusedFile);
    EXPECT_EQ(fs::symlink_status(at).type(), before);
    EXPECT_EQ(readAll(target), "untouched\n");
    EXPECT_FALSE(fs::exists(elsewhere.path() / "made"));
  }
  // A FIFO with a reader is opened at once, and still not written.
  const fs::path fifo = folder.path() / "keeper.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader);
  EXPECT_EQ(FileLog(folder.path(), "keeper.log").append("tag", "line"), LogWrite::kRefusedFile);
  char byte = 0;
  EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "the FIFO was written";
}

// The folder must be the user's own and no link: one replaced by a file, by a link to
// another folder, or made writable by others, takes no line.
TEST_F(FileLogTest, AFolderThatIsNotTheUsersOwnTakesNoLine) {
  const testing::TempFolder elsewhere;
  const fs::path cache = folder.path() / "qjbconv";
  const struct {
    const char* what;
    std::function<void()> put;
  } cases[] = {
      {"a file", [&] { std::ofstream(cache) << "x"; }},
      {"a link to another folder", [&] { fs::create_symlink(elsewhere.path(), cache); }},
      {"a folder others may write to",
       [&] {
         fs::create_directory(cache);
         fs::permissions(cache, fs::perms::all);
       }},
      {"another user's folder",
       [&] {
         fs::create_directory(cache);
         ASSERT_EQ(::chown(cache.c_str(), 4242, 4242), 0);
       }},
  };
  for (const auto& hostile : cases) {
    SCOPED_TRACE(hostile.what);
    fs::remove_all(cache);
    hostile.put();
    EXPECT_EQ(FileLog(cache, "keeper.log").append("tag", "line"), LogWrite::kNoFolder);
    EXPECT_TRUE(testing::namesIn(elsewhere.path()).empty());
    if (fs::is_directory(fs::symlink_status(cache))) {
      EXPECT_TRUE(testing::namesIn(cache).empty());
    }
  }
}

// Whatever held keeper.log.1's name is replaced, never followed.
TEST_F(FileLogTest, TheOlderFilesPlaceIsTakenEvenFromALink) {
  const testing::TempFolder elsewhere;
  const fs::path target = elsewhere.write("target", "untouched\n");
  fs::create_symlink(target, older());
  const FileLog log(folder.path(), "keeper.log", 100);
  ASSERT_EQ(log.append("tag", "a line that fills most of the file"), LogWrite::kWritten);
  ASSERT_EQ(log.append("tag", "a line that does not fit beside it"), LogWrite::kWritten);
  EXPECT_EQ(readAll(target), "untouched\n");
  EXPECT_EQ(fs::symlink_status(older()).type(), fs::file_type::regular);
  EXPECT_EQ(textsOf(older()), std::vector<std::string>{"a line that fills most of the file"});
  EXPECT_EQ(textsOf(file()), std::vector<std::string>{"a line that does not fit beside it"});
}

// Keepers in several processes write at once, each line whole, none lost, the file moved
// once per fill, never a short file over a full one.
TEST_F(FileLogTest, WritersInSeveralProcessesKeepEachLineWhole) {
  constexpr int kWriters = 4;
  constexpr int kLinesEach = 300;
  // Forked children run on below: this process must have no other thread.
  ASSERT_EQ(testing::namesIn("/proc/self/task").size(), 1u);
  for (const std::uint64_t bound : {std::uint64_t{1} << 20, std::uint64_t{4096}}) {
    SCOPED_TRACE("bound " + std::to_string(bound));
    fs::remove_all(folder.path() / "keeper.log");
    fs::remove_all(folder.path() / "keeper.log.1");
    const FileLog log(folder.path(), "keeper.log", bound);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        int failures = 0;
        for (int i = 0; i < kLinesEach; ++i) {
          failures += log.append("writer", std::to_string(w) + " " + std::to_string(i) +
                                               std::string(40, 'x')) != LogWrite::kWritten;
        }
        ::_exit(failures == 0 ? 0 : 1);
      }
      writers.push_back(pid);
    }
    for (const pid_t pid : writers) {
      int status = -1;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer lost lines";
    }
    std::vector<std::string> texts =
        fs::exists(older()) ? textsOf(older()) : std::vector<std::string>{};
    for (const auto& text : textsOf(file())) texts.push_back(text);
    const std::regex whole(R"((\d) (\d+)x{40})");
    std::vector<int> next(kWriters, -1);
    for (const auto& text : texts) {
      std::smatch parts;
      ASSERT_TRUE(std::regex_match(text, parts, whole)) << "not a whole line: " << text;
      const int writer = std::stoi(parts[1]);
      const int number = std::stoi(parts[2]);
      EXPECT_GT(number, next[writer]) << "a writer's lines out of order";
      next[writer] = number;
    }
    EXPECT_LE(fs::file_size(file()), bound);
    if (bound > kWriters * kLinesEach * 100u) {
      EXPECT_EQ(texts.size(), static_cast<std::size_t>(kWriters * kLinesEach));
    } else {
      ASSERT_TRUE(fs::exists(older()));
      EXPECT_LE(fs::file_size(older()), bound);
      EXPECT_GT(fs::file_size(older()), bound - 100) << "a short file was moved over a full one";
    }
  }
}

// A file system with no room takes no line, not even part of one: the log goes on as it
// was, and takes lines again once there is room.
TEST_F(FileLogTest, AFullFileSystemDropsTheLineWhole) {
  const fs::path small = folder.path() / "small";
  fs::create_directory(small);
  ASSERT_EQ(::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0700"), 0)
      << "the test mounts a small tmpfs, which needs root: " << std::strerror(errno);
  struct Unmount {
    const fs::path& at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  const FileLog log(small, "keeper.log");
  // Half a page: the long line below would need the next one.
  const std::string firstLine(2000, 'b');
  ASSERT_EQ(log.append("tag", firstLine), LogWrite::kWritten);
  const std::string before = readAll(small / "keeper.log");
  {  // The rest of the file system, filled to its last byte.
    const UniqueFd filler(::open((small / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(filler);
    const std::string block(512, 'f');
    while (::write(filler.get(), block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(errno, ENOSPC);
  }
  // A long line: what fits of it in the file's last page is written, then no more.
  const std::string longLine(3900, 'l');
  EXPECT_EQ(log.append("tag", longLine), LogWrite::kNotWritten);
  EXPECT_EQ(readAll(small / "keeper.log"), before);
  fs::remove(small / "filler");
  ASSERT_EQ(log.append("tag", "after"), LogWrite::kWritten);
  EXPECT_EQ(textsOf(small / "keeper.log"), (std::vector<std::string>{firstLine, "after"}));
}

}  // namespace
}  // namespace qjbconv::posix

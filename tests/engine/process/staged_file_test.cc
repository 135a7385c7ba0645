// An output staged in its folder and named only when whole, on the real file system.
#include "engine/process/staged_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "base/failure.h"
#include "base/utf8.h"
#include "posix/ending_signals.h"
#include "posix/resolved_path.h"
#include "support/slow_stop.h"
#include "support/temp_folder.h"
#include "support/unix_socket.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using testing::namesIn;
using testing::readAll;
using testing::TempFolder;

posix::UniqueFd openFolder(const fs::path& folder) {
  return posix::UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void put(const StagedFile& staged, const std::string& text) {
  ASSERT_EQ(::write(staged.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(StagedFileTest, AWriterKilledBeforeTheFileIsNamedLeavesNothingInTheFolder) {
  TempFolder folder;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto at = openFolder(folder.path());
    StagedFile staged(at.get(), (folder.path() / "out.docx").string());
    const std::string half(100000, 'x');
    (void)!::write(staged.fd(), half.data(), half.size());
    ::kill(::getpid(), SIGKILL);  // in the middle of the copy
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{});
}

// What the output's name may hold when the file is named: nothing, a plain file or a link
// (replaced as a link) are taken; anything else is refused and stays as it was.
TEST(StagedFileTest, OnlyAPlainFileOrALinkIsReplaced) {
  TempFolder folder;
  const auto target = folder.write("target", "the link's target");
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    bool replaced;
    std::string why;
  } cases[] = {
      {"nothing", [](const fs::path&) {}, true, ""},
      {"plain file", [](const fs::path& at) { writeFile(at, "old"); }, true, ""},
      {"link", [&](const fs::path& at) { fs::create_symlink(target, at); }, true, ""},
      {"dangling link", [&](const fs::path& at) { fs::create_symlink(at.string() + ".x", at); },
       true, ""},
      {"folder", [](const fs::path& at) { fs::create_directory(at); }, false, "it is a folder"},
      {"fifo", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, false,
       "it is not a regular file"},
      {"socket",
       [](const fs::path& at) {
         const int s = testing::bindUnixSocket(at.string(), SOCK_STREAM);
         ASSERT_GE(s, 0) << at;
         ::close(s);
       },
       false, "it is not a regular file"},
      {"device",
       [](const fs::path& at) {
         ASSERT_EQ(::mknod(at.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0)
             << "making a device node for this case needs CAP_MKNOD (run the tests as root)";
       },
       false, "it is not a regular file"},
      {"read-only file",
       [](const fs::path& at) {
         writeFile(at, "old");
         fs::permissions(at, fs::perms::owner_read);
       },
       false, "it is read-only"},
  };
  const auto at = openFolder(folder.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path output = folder.path() / c.name;
    c.make(output);
    struct stat before {};
    const bool existed = ::lstat(output.c_str(), &before) == 0;
    StagedFile staged(at.get(), output.string());
    put(staged, "new");
    if (c.replaced) {
      staged.publish(c.name);
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(output)));
      EXPECT_EQ(readAll(output), "new");
    } else {
      try {
        staged.publish(c.name);
        ADD_FAILURE() << "replaced";
      } catch (const Failure& failure) {
        EXPECT_EQ(toUtf8(failure.context()), output.string());
        EXPECT_EQ(toUtf8(failure.cause()), c.why);
      }
      struct stat after {};
      ASSERT_EQ(::lstat(output.c_str(), &after), 0);
      EXPECT_TRUE(existed && after.st_ino == before.st_ino && after.st_mode == before.st_mode);
    }
  }
  EXPECT_EQ(readAll(target), "the link's target");
  // No staged file or hidden name is left beside the outputs.
  for (const auto& name : namesIn(folder.path())) EXPECT_FALSE(name.starts_with(".~")) << name;
}

// The folder is the one held when the name was resolved, even if the name leads elsewhere
// by the time the file is named.
TEST(StagedFileTest, AFolderSwappedForALinkMeanwhileChangesNothing) {
  TempFolder root;
  fs::create_directories(root.path() / "real");
  fs::create_directories(root.path() / "elsewhere");
  const std::string resolved = posix::resolvePath((root.path() / "real" / "out.docx").string());
  const int held = posix::heldFolder(fs::path(resolved).parent_path().string());
  ASSERT_GE(held, 0);
  StagedFile staged(held, resolved);
  put(staged, "converted");
  fs::rename(root.path() / "real", root.path() / "moved");
  fs::create_directory_symlink(root.path() / "elsewhere", root.path() / "real");
  staged.publish("out.docx");
  EXPECT_EQ(readAll(root.path() / "moved" / "out.docx"), "converted");
  EXPECT_EQ(namesIn(root.path() / "elsewhere"), std::set<std::string>{});
}

using testing::stopHasBegun;

TEST(StagedFileDeathTest, ARunBeingStoppedNamesNoOutput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder folder;
  EXPECT_EXIT(
      {
        ASSERT_EQ(::pipe(stopHasBegun), 0);
        const auto at = openFolder(folder.path());
        StagedFile staged(at.get(), (folder.path() / "out.docx").string());
        put(staged, "converted");
        posix::handleEndingSignals(&testing::stopSlowly);
        ::kill(::getpid(), SIGTERM);
        char byte = 0;
        (void)!::read(stopHasBegun[0], &byte, 1);
        staged.publish("out.docx");
        ::_exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
  EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{});
}

}  // namespace
}  // namespace qjbconv::engine

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "base/failure.h"
#include "base/utf8.h"
#include "host/posix/posix_file_system.h"
#include "posix/encoding.h"
#include "posix/ending_signals.h"
#include "support/slow_stop.h"
#include "support/temp_folder.h"
#include "support/u16.h"

namespace qjbconv::posix {
namespace {

using qjbconv::testing::u16;

TEST(PosixEndingSignals, AWriteToAPeerThatHasGoneFailsInsteadOfEndingTheProcess) {
  // As when the engine is killed while our side of the connection still writes to it.
  handleEndingSignals([]() noexcept {});
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const char byte = 'x';
  EXPECT_EQ(::write(ends[1], &byte, 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(ends[1]);
}

// The run's main thread, told by the stop that its engine is gone (the stop has begun)
// while the stop is still removing what the run made, must not go on to its next visible
// step.
using testing::stopHasBegun;

TEST(PosixEndingSignalsDeathTest, AStopThatHasBegunLetsTheRunTakeNoFurtherStep) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the handler is set once
  EXPECT_EXIT(
      {
        ASSERT_EQ(::pipe(stopHasBegun), 0);
        handleEndingSignals(&testing::stopSlowly);
        ::kill(::getpid(), SIGTERM);
        char byte = 0;
        (void)!::read(stopHasBegun[0], &byte, 1);
        {
          VisibleStep step;  // as the run removing its job file once its engine has failed
          std::fprintf(stderr, "a step after the stop\n");
        }
        ::_exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "^$");
}

TEST(PosixEncoding, ReadsUtf8AndFallsBackToWindows1252) {
  EXPECT_EQ(fromAnsi("plain"), u"plain");
  EXPECT_EQ(fromAnsi("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"), u16("café € 😀"));
  EXPECT_EQ(fromAnsi("caf\xE9 \x80 \x9F"), u16("café € Ÿ"));  // not UTF-8: Windows-1252
  EXPECT_EQ(fromAnsi("\xC3"), u16("Ã"));                      // a cut-off sequence
  EXPECT_EQ(fromAnsi("\xC0\xAF"), u16("À¯"));                 // an overlong form
  EXPECT_EQ(fromAnsi("\x81"), std::u16string(1, u'\x81'));
  EXPECT_EQ(toUtf8(u16("café 😀")), "caf\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(PosixFileSystemTest, NetworkNamesCannotBeReachedAndFailWithFiftyTwo) {
  PosixFileSystem fs;
  for (const auto* name : {u"\\\\192.168.0.7\\share\\x.rtf", u"\\\\server\\share"}) {
    try {
      (void)fs.findFirstPlainFile(name);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), 52);
    }
  }
}

TEST(PosixFileSystemTest, AFileIsCreatedOnlyWhereAPlainWritableFileMayBe) {
  qjbconv::testing::TempFolder temp;
  temp.write("folder/x", "");
  temp.write("read-only", "");
  std::filesystem::permissions(temp.path() / "read-only", std::filesystem::perms::owner_read);
  ASSERT_EQ(::mkfifo((temp.path() / "pipe").c_str(), 0600), 0);  // would block an open
  // Links planted under the name: neither the target is emptied nor a missing one made.
  const auto target = temp.write("target", "kept");
  std::filesystem::create_symlink(target, temp.path() / "link");
  std::filesystem::create_symlink(temp.path() / "made", temp.path() / "dangling");
  PosixFileSystem fs;
  const auto at = [&](const char* leaf) { return u16(temp.path().string()) + u"\\" + u16(leaf); };
  for (const char* leaf : {"folder", "read-only", "pipe", "link", "dangling"}) {
    try {
      (void)fs.createFile(at(leaf));
      ADD_FAILURE() << leaf << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), 75) << leaf;
    }
  }
  EXPECT_EQ(qjbconv::testing::readAll(target), "kept");
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "made"));
  fs.close(fs.createFile(at("new")));
  EXPECT_TRUE(std::filesystem::is_regular_file(temp.path() / "new"));
  // A plain file that exists is emptied.
  fs.close(fs.createFile(at("target")));
  EXPECT_EQ(qjbconv::testing::readAll(target), "");
}

TEST(PosixFileSystemTest, BackslashesSeparateFoldersAndTheJobLineMayBeLatin1) {
  qjbconv::testing::TempFolder temp;
  temp.write("sub/job.txt", "C:\\caf\xE9.rtf|x\r\n");
  PosixFileSystem fs;
  const auto name = u16(temp.path().string()) + u"\\sub\\job.txt";
  EXPECT_EQ(fs.readFirstLine(name), u16("C:\\café.rtf|x"));
  temp.write("bom.txt", "\xEF\xBB\xBFin|out\r\n");
  EXPECT_EQ(fs.readFirstLine(u16(temp.path().string()) + u"\\bom.txt"), u"in|out");
  EXPECT_EQ(fs.executableFolder().empty(), false);
  // Names are compared as they are spelled.
  EXPECT_EQ(fs.findFirstPlainFile(u16(temp.path().string()) + u"\\SUB\\job.txt"), u"");
  EXPECT_EQ(fs.findFirstPlainFile(u16(temp.path().string()) + u"\\sub\\JOB.TXT"), u"");
}

}  // namespace
}  // namespace qjbconv::posix

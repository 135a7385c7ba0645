// The built program, copied alone into a fresh folder and run as a calling application
// would run it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/unix_socket.h"

namespace qjbconv {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

std::size_t entriesIn(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class ProcessTest : public ::testing::Test {
 protected:
  TempFolder app;
  TempFolder docs;
  fs::path exe = testing::installConverter(app.path());

  testing::ProgramResult run() { return testing::runProgram(exe, docs.path()); }
  fs::path job() const { return app.path() / "WORK.QJB"; }
};

TEST_F(ProcessTest, WithoutAJobFileItPrintsNothingAndCreatesNothing) {
  const auto installed = entriesIn(app.path());  // the program and its judges
  const auto result = run();
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(entriesIn(app.path()), installed);
  EXPECT_EQ(entriesIn(docs.path()), 0u);
}

TEST_F(ProcessTest, AnEmptyJobFileIsReportedAsFailureSixtyTwoAndStays) {
  app.write("WORK.QJB", "");
  const auto result = run();
  EXPECT_NE(result.exitStatus, 0);
  EXPECT_NE(result.standardError.find("62"), std::string::npos) << result.standardError;
  EXPECT_NE(result.standardError.find("Input past end of file"), std::string::npos);
  EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1);
  EXPECT_TRUE(fs::exists(job()));
}

TEST_F(ProcessTest, AnOverflowingFormatCodeIsReportedAndTouchesNothing) {
  const auto output = docs.write("out.docx", "old");
  app.write("WORK.QJB", docs.path().string() + "/in.rtf|" + output.string() + "|9e99|0\r\n");
  const auto result = run();
  EXPECT_NE(result.exitStatus, 0);
  EXPECT_NE(result.standardError.find("6: Overflow"), std::string::npos) << result.standardError;
  EXPECT_EQ(testing::readAll(output), "old");
  EXPECT_TRUE(fs::exists(job()));
}

// Each report names the file, the field or the cause, and keeps the failure's number.
TEST_F(ProcessTest, ReportsNameTheirFileFieldOrCause) {
  const std::string jobName = (app.path() / "WORK.QJB").string();
  const struct {
    std::string name, job;
    int status;
    std::string told;
  } cases[] = {
      {"an empty job file", "", 1,
       "cannot read the job file " + jobName +
           ": it is empty (run-time error 62: Input past end of file)"},
      {"a format code out of range", "/in.rtf|/out.docx|9e99|0\r\n", 1,
       "the format code 9e99 in " + jobName + " is out of range (run-time error 6: Overflow)"},
      {"a folder as the input",
       docs.path().string() + "|" + docs.path().string() + "/o.docx|16\r\n", 2,
       "cannot convert " + docs.path().string() + ": it is a folder, not a document"},
      {"a first line past the longest read", std::string(1048577, '|') + "\r\n", 1,
       "cannot read the job file " + jobName +
           ": its first line is longer than 1048576 bytes (run-time error 14: Out of string "
           "space)"},
  };
  for (const auto& c : cases) {
    app.write("WORK.QJB", c.job);
    const auto result = run();
    EXPECT_EQ(result.exitStatus, c.status) << c.name;
    EXPECT_EQ(result.standardError, "qjbconv: " + c.told + "\n") << c.name;
  }
}

// A first line is held in a bounded multiple of its length, and one past the longest is
// not read whole; a long name comes back cut, so that the report stays a line.
TEST_F(ProcessTest, ALongFirstLineCostsABoundedMultipleOfItsLengthAndItsNamesAreCut) {
  app.write("WORK.QJB", "/missing.rtf|/out.docx|16|0\r\n");
  const long ownKiB = run().peakResidentKiB;
  ASSERT_GT(ownKiB, 0) << "the kernel did not tell the run's memory";

  const std::string name =
      (docs.path() / (std::string(1000000, 'a') + std::string(100, 'z') + ".rtf")).string();
  const std::string line = name + "|/out.docx|16|0";
  app.write("WORK.QJB", line + "\r\n");
  const auto longName = run();
  EXPECT_EQ(longName.exitStatus, 2);
  EXPECT_EQ(longName.standardError, "qjbconv: cannot convert " + name.substr(0, 200) + "\u2026" +
                                        name.substr(name.size() - 100) + ": no such document\n");
#ifndef QJBCONV_SANITIZED
  constexpr long kMultiple = 16;  // measured: 13
  EXPECT_LE(longName.peakResidentKiB - ownKiB, kMultiple * static_cast<long>(line.size()) / 1024);
#endif

  // Reading stops at the longest line: a line of 64 MiB costs what a short one does, and a
  // little more than the longest.
  app.write("WORK.QJB", std::string(64u << 20, 'a') + "\r\n");
  const auto refused = run();
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.standardError.find("its first line is longer than 1048576 bytes"),
            std::string::npos)
      << refused.standardError.substr(0, 300);
#ifndef QJBCONV_SANITIZED
  EXPECT_LE(refused.peakResidentKiB - ownKiB, 4 * 1024);
#endif
  EXPECT_TRUE(fs::exists(job()));
}

TEST_F(ProcessTest, AMissingInputRemovesTheOutputAndTheJobFileAndSaysWhy) {
  const auto output = docs.write("out.docx", "old");
  app.write("WORK.QJB", docs.path().string() + "/missing.rtf|" + output.string() + "|16|0\r\n");
  const auto result = run();
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.standardError,
            "qjbconv: cannot convert " + docs.path().string() + "/missing.rtf: no such document\n");
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(fs::exists(job()));
}

TEST_F(ProcessTest, AnOutputThatIsTheInputUnderAnotherSpellingIsNotDeleted) {
  const auto input = docs.write("in.rtf", "{\\rtf1 keep me}");
  fs::create_symlink(input, docs.path() / "alias.rtf");
  // The working folder is `docs`, so a relative name reaches the same file.
  app.write("WORK.QJB", input.string() + "|alias.rtf|999|0\r\n");
  const auto result = run();
  EXPECT_EQ(result.exitStatus, 2);  // no format has that code
  EXPECT_NE(result.standardError.find("format code 999 is not supported"), std::string::npos)
      << result.standardError;
  EXPECT_EQ(testing::readAll(input), "{\\rtf1 keep me}");
  EXPECT_FALSE(fs::exists(job()));
}

// A device, a pipe, a socket or a folder under the output's name is not the caller's
// document to replace: the job is refused before anything is removed or written.
TEST_F(ProcessTest, AnOutputThatIsNotAPlainFileIsRefusedAndLeftAsItIs) {
  const auto input = docs.write("in.rtf", "{\\rtf1 words}");
  const fs::path device = docs.path() / "device", fifo = docs.path() / "fifo",
                 socket = docs.path() / "socket", folder = docs.path() / "folder";
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0)
      << "making a device node for this test needs CAP_MKNOD (run the tests as root)";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int listener = testing::bindUnixSocket(socket.string(), SOCK_STREAM);
  ASSERT_GE(listener, 0) << socket;
  ::close(listener);
  fs::create_directory(folder);
  for (const auto& [output, why] :
       {std::pair{device, "it is not a plain file"}, std::pair{fifo, "it is not a plain file"},
        std::pair{socket, "it is not a plain file"}, std::pair{folder, "it is a folder"}}) {
    struct stat before {};
    ASSERT_EQ(::lstat(output.c_str(), &before), 0);
    app.write("WORK.QJB", input.string() + "|" + output.string() + "|16|0\r\n");
    const auto result = run();
    EXPECT_EQ(result.exitStatus, 2) << output;
    EXPECT_EQ(result.standardError, "qjbconv: cannot write " + output.string() + ": " + why + "\n");
    struct stat after {};
    ASSERT_EQ(::lstat(output.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << output;
    EXPECT_EQ(after.st_mode, before.st_mode) << output;
    EXPECT_FALSE(fs::exists(job()));
  }
  EXPECT_EQ(entriesIn(docs.path()), 5u);  // nothing staged or left beside them
}

// A caller links the installed program into its own folder and writes the job beside the
// link: that is the job run, by whichever name the link is started.
TEST_F(ProcessTest, AJobBesideALinkToTheProgramIsTheOneRun) {
  TempFolder caller;
  fs::create_symlink(exe, caller.path() / "converter");
  app.write("WORK.QJB", "not this one");
  for (const fs::path& started : {caller.path() / "converter", fs::path("./converter")}) {
    caller.write("WORK.QJB", docs.path().string() + "/missing.rtf|" + docs.path().string() +
                                 "/out.docx|16|0\r\n");
    const auto result = testing::runProgram(started, caller.path());
    EXPECT_EQ(result.exitStatus, 2) << started;
    EXPECT_EQ(result.standardError, "qjbconv: cannot convert " + docs.path().string() +
                                        "/missing.rtf: no such document\n")
        << started;
    EXPECT_FALSE(fs::exists(caller.path() / "WORK.QJB")) << started;
  }
  EXPECT_EQ(testing::readAll(job()), "not this one");
}

TEST_F(ProcessTest, OddJobLinesNeverEndTheProgramBySignal) {
  const auto input = docs.write("in.rtf", "{\\rtf1 words}");
  const std::string in = input.string();
  const std::string cases[] = {
      "",      // an empty file: reported failure 62
      "\r\n",  // an empty first line
      "|",
      "||||||||",
      "   |   |   |   ",
      in,  // no separator: no output named
      in + "|",
      in + "|   |16",  // a blank output field
      in + "||16|0",
      "|" + in + "|",
      std::string("a\0b|c\0d|\0|\0", 11),   // NUL characters
      in + "|" + std::string(100000, '|'),  // very long, separators only
      std::string(100000, 'x') + "|" + std::string(100000, 'y') + "|16",
      in + "|" + docs.path().string() + "|16",  // the output is a folder
      in + "|" + docs.path().string() + "/out.docx|-1e308",
      "\xEF\xBB\xBF\xFF\xFE|\xC0\xAF|&H|&O",  // bytes that are no text
      in + "|/proc/self/mem|16",
  };
  for (const auto& line : cases) {
    app.write("WORK.QJB", line);
    const auto result = run();
    EXPECT_GE(result.exitStatus, 0) << "ended by a signal: " << line.substr(0, 80);
    EXPECT_LE(result.exitStatus, 2) << line.substr(0, 80) << ": " << result.standardError;
    // Status 1 is a reported failure: the job stays for the caller to see.
    EXPECT_EQ(fs::exists(job()), result.exitStatus == 1) << line.substr(0, 80);
    EXPECT_EQ(result.exitStatus == 0, result.standardError.empty()) << line.substr(0, 80);
    fs::remove(job());
  }
}

}  // namespace
}  // namespace qjbconv

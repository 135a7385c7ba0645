// The engine's life in a real run: failures, kills, limits and signals end the run with
// one reason and leave nothing; what killed runs left is removed by the next.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "base/utf8.h"
#include "e2e/converter.h"
#include "e2e/engine_support.h"
#include "e2e/listener.h"
#include "engine/uno/pipe_names.h"
#include "posix/unique_fd.h"
#include "support/compound_file_builder.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace qjbconv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

TEST_F(EngineTest, FailuresWriteNothingRemoveTheJobAndLeaveNothingRunning) {
  const auto garbage =
      docs.write("corrupt.docx", std::string("PK\x03\x04 this is not a document", 28));
  std::string random(3000, '\0');
  std::mt19937 generator(17);
  for (char& c : random) c = static_cast<char>(generator());
  const fs::path noise[] = {docs.write("noise.docx", random), docs.write("noise.doc", random),
                            docs.write("noise.ODT", random)};
  // Nobody can read this file, root included: reading a process's memory at 0 fails.
  const fs::path unreadable = "/proc/self/mem";
  const auto heading = document("sources/heading.rtf");
  const std::string listed = "; the codes are listed in docs/save-formats.md and in man qjbconv";
  struct Case {
    std::string name;
    fs::path input, output;
    std::string code, told;
  } cases[] = {
      {"unknown code", heading, docs.path() / "a.docx", "99",
       "cannot convert " + heading.string() + ": format code 99 is not supported" + listed},
      {"code without a filter", heading, docs.path() / "b.xps", "18",
       "cannot convert " + heading.string() + ": format code 18 is not supported" + listed},
      {"missing output folder", heading, docs.path() / "none" / "c.docx", "16",
       "cannot write " + (docs.path() / "none" / "c.docx").string() + ": path not found"},
      // The converter's own /proc entry, as the name is resolved once for the whole job.
      {"unreadable input", unreadable, docs.path() / "d.docx", "16", "cannot convert /proc/"},
      {"corrupt input", garbage, docs.path() / "e.odt", "23",
       "cannot convert " + garbage.string() + ": it is not a valid .docx document"},
      {"input the engine cannot load", document("sources/unloadable.rtf"), docs.path() / "f.docx",
       "16",
       "cannot convert " + document("sources/unloadable.rtf").string() +
           ": not a document the engine can read"},
      {"blank output field", heading, "   ", "16",
       "cannot convert " + heading.string() + ": the job line names no output document"},
      // The engine would read these as plain text; Word refuses them.
      {"random bytes named .docx", noise[0], docs.path() / "h.odt", "23",
       "cannot convert " + noise[0].string() + ": it is not a valid .docx document"},
      {"random bytes named .doc", noise[1], docs.path() / "i.odt", "23",
       "cannot convert " + noise[1].string() + ": it is not a valid .doc document"},
      {"random bytes named .ODT", noise[2], docs.path() / "j.docx", "16",
       "cannot convert " + noise[2].string() + ": it is not a valid .odt document"},
  };
  for (const auto& c : cases) {
    const auto result = converter.convert(c.input, c.output, c.code);
    EXPECT_EQ(result.exitStatus, 2) << c.name << ": " << result.standardError;
    EXPECT_TRUE(result.standardError.starts_with("qjbconv: " + c.told)) << result.standardError;
    EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'), 1)
        << result.standardError;
    EXPECT_FALSE(fs::exists(c.output)) << c.name;
    EXPECT_TRUE(converter.jobFileGone()) << c.name;
    converter.expectNothingLeft();
  }
  // Nothing but the documents the test wrote: no partial outputs either.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(docs.path()))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"corrupt.docx", "noise.ODT", "noise.doc", "noise.docx"}));
}

// A document a password locks is told apart from a damaged one, in each format: the
// caller can tell which to ask its user for, a password or another copy.
TEST_F(EngineTest, ProtectedAndDamagedDocumentsOfEachFormatAreRefusedForWhatTheyAre) {
  const auto cut = [&](const char* name, std::size_t keep) {
    return docs.write(std::string("cut-") + name, testing::readAll(document(name)).substr(0, keep));
  };
  const std::string locked = "the document is password-protected";
  const struct {
    fs::path input;
    std::string reason;
  } cases[] = {
      {document("password.doc"), locked},
      {document("password.docx"), locked},
      {document("password.odt"), locked},
      // Encrypted whole with the agile method, as Word 2010 and later do.
      {docs.write("agile.docx",
                  testing::compoundFile({{u"EncryptionInfo", testing::agileEncryptionInfo()},
                                         {u"EncryptedPackage", std::string(8192, '\x5A')},
                                         {u"\x0006"
                                          u"DataSpaces",
                                          std::string(16, '\0')}})),
       locked},
      {cut("heading.doc", 5000), "it is not a valid .doc document"},
      {cut("notes.docx", 3000), "it is not a valid .docx document"},
      {cut("table.odt", 6000), "it is not a valid .odt document"},
      {document("sources/unloadable.rtf"), "not a document the engine can read"},
  };
  for (const auto& c : cases) {
    const auto output = docs.path() / "out.pdf";
    const auto result = converter.convert(c.input, output, "17");
    EXPECT_EQ(result.exitStatus, 2) << c.input;
    EXPECT_EQ(result.standardError,
              "qjbconv: cannot convert " + c.input.string() + ": " + c.reason + "\n")
        << c.input;
    EXPECT_FALSE(fs::exists(output)) << c.input;
    converter.expectNothingLeft();
  }
}

// The bytes of a document the engine cannot read are judged once for its load, however
// many of the load's steps fail, and within the judgement's own bound (2 s) as well as
// the run's: the judge (a stand-in that records what it is asked, and answers that a
// password locks the document) is told the milliseconds it has.
TEST_F(EngineTest, TheJudgeIsAskedOnceForADocumentTheEngineCannotRead) {
  const auto beside = converter.program().parent_path();
  fs::copy_file(QJBCONV_JUDGE_STAND_IN, beside / "qjbconv-judge",
                fs::copy_options::overwrite_existing);
  std::ofstream(beside / "judge-stand-in.does") << "record";
  const auto asked = beside / "judge-stand-in.asked";
  for (const fs::path& input :
       {docs.write("cut.docx", testing::readAll(document("notes.docx")).substr(0, 3000)),
        document("sources/unloadable.rtf"), document("password.doc")}) {
    SCOPED_TRACE(input);
    fs::remove(asked);
    const auto result = converter.convert(input, docs.path() / "out.pdf", "17");
    EXPECT_EQ(result.standardError, "qjbconv: cannot convert " + input.string() +
                                        ": the document is password-protected\n");
    std::ifstream questions(asked);
    std::string question;
    long milliseconds = -1;
    ASSERT_TRUE(questions >> question >> milliseconds) << "the judge was not asked";
    EXPECT_EQ(question, "says-password-protected");
    EXPECT_GT(milliseconds, 0);
    EXPECT_LE(milliseconds, 2000);
    EXPECT_FALSE(questions >> question) << "asked again: " << question;
  }
}

// Killed while it starts or while it works on the document, the engine is reported the
// same way.
TEST_F(EngineTest, AnEngineKilledAtAnyMomentFailsTheRunPromptlyWithOneReason) {
  const auto input = docs.write("big.rtf", bigRtf());
  const auto output = docs.path() / "big.docx";
  for (const bool whileLoading : {false, true}) {
    auto running = converter.start(input, output, "16");
    const std::vector<pid_t> engines = enginesOf(converter);
    ASSERT_FALSE(engines.empty());
    if (whileLoading) {
      ASSERT_TRUE(waitUntilLoading(engines, input)) << "never loaded";
    }
    for (pid_t pid : engines) ::kill(pid, SIGKILL);
    const auto killedAt = std::chrono::steady_clock::now();
    const auto result = running->wait();
    EXPECT_LT(std::chrono::steady_clock::now() - killedAt, 2s) << whileLoading;
    EXPECT_EQ(result.exitStatus, 2) << result.standardError;
    EXPECT_EQ(result.standardError,
              "qjbconv: cannot convert " + input.string() + ": the engine ended unexpectedly\n")
        << (whileLoading ? "while loading" : "while starting");
    EXPECT_FALSE(fs::exists(output));
    // The input was opened read-only: a killed engine leaves no lock file beside it.
    for (const auto& entry : fs::directory_iterator(docs.path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".~lock")) << entry.path();
    }
    EXPECT_TRUE(converter.jobFileGone());
    converter.expectNothingLeft();
  }
}

TEST_F(EngineTest, AnEngineThatCannotStartSaysWhatStoppedIt) {
  const auto missing = converter.temp() / "missing";
  converter.extraEnvironment = {"TMPDIR=" + missing.string()};
  const auto input = document("sources/heading.rtf");
  const auto result = converter.convert(input, docs.path() / "out.docx", "16");
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.standardError, "qjbconv: cannot start the engine: the temporary folder " +
                                      missing.string() + ": No such file or directory\n");
  EXPECT_TRUE(converter.jobFileGone());
  EXPECT_FALSE(fs::exists(docs.path() / "out.docx"));
}

// An engine program that cannot be run (hidden, in a mount namespace of the run's own, by
// a device nobody may run, or by an empty file the system cannot execute) is named, with
// the system's reason, whichever step finds it out.
TEST_F(EngineTest, AnEngineProgramThatCannotRunIsNamedWithTheSystemsReason) {
  ASSERT_EQ(::geteuid(), 0u)
      << "this test hides the engine's program in a mount namespace of its own, which needs "
         "root (CI runs as root)";
  const std::string program = QJBCONV_ENGINE_PROGRAM_DIR "/soffice.bin";
  const auto emptyProgram = docs.write("empty-program", "");
  fs::permissions(emptyProgram,
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const struct {
    fs::path hiddenBy;
    std::string reason;
  } cases[] = {{"/dev/null", "Permission denied"}, {emptyProgram, "Exec format error"}};
  for (const auto& [hiddenBy, reason] : cases) {
    SCOPED_TRACE(hiddenBy);
    // The converter is started under the name it was installed by, so that it finds its
    // job file beside it.
    const auto run = docs.write(
        "run.sh",
        "#!/bin/sh\nexec unshare --mount --propagation private sh -c 'mount --bind \"$1\" \"$2\" "
        "&& exec \"$3\"' sh " +
            hiddenBy.string() + " " + program + " " + converter.program().string() + "\n");
    fs::permissions(run, fs::perms::owner_all);
    const auto input = document("sources/heading.rtf");
    const auto output = docs.path() / "out.docx";
    converter.writeJob(input, output, "16");
    const auto result =
        testing::runProgram(run, converter.program().parent_path(), converter.environment());
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.standardError, "qjbconv: cannot start " + program + ": " + reason + "\n");
    EXPECT_TRUE(converter.jobFileGone());
    EXPECT_FALSE(fs::exists(output));
    converter.expectNothingLeft();
  }
}

// A profile cache that cannot be written (on a file system mounted read-only, or with no
// room left) costs a run its speed, not its conversion: it makes a profile of its own in
// its scratch folder, and says so.
TEST_F(EngineTest, AProfileCacheThatCannotBeWrittenFallsBackToAProfileOfTheRunsOwn) {
  ASSERT_EQ(::geteuid(), 0u)
      << "this test mounts file systems in a mount namespace of its own, which needs root (CI "
         "runs as root)";
  const auto input = document("sources/heading.rtf");
  // A cache made as usual, then read-only; and a cache with no room from the start.
  ASSERT_EQ(converter.convert(input, docs.path() / "first.docx", "16").exitStatus, 0);
  const struct {
    std::string mount;
    std::string reason;
  } cases[] = {{"mount --bind -o ro \"$1\" \"$1\"", "Read-only file system"},
               {"mount -t tmpfs -o size=64k,mode=0700 tmpfs \"$1\"", "No space left on device"}};
  for (const auto& [mount, reason] : cases) {
    SCOPED_TRACE(mount);
    const auto run = docs.write("run.sh",
                                "#!/bin/sh\nexec unshare --mount --propagation private "
                                "sh -c '" +
                                    mount + " && exec \"$2\"' sh " + converter.cache().string() +
                                    " " + converter.program().string() + "\n");
    fs::permissions(run, fs::perms::owner_all);
    const auto output = docs.path() / "out.docx";
    converter.writeJob(input, output, "16");
    const auto result =
        testing::runProgram(run, converter.program().parent_path(), converter.environment());
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_TRUE(
        result.standardError.starts_with("qjbconv: warning: the profile cache cannot be "
                                         "written ("))
        << result.standardError;
    EXPECT_NE(result.standardError.find(reason + "): this run makes a profile of its own\n"),
              std::string::npos)
        << result.standardError;
    EXPECT_TRUE(fs::exists(output));
    EXPECT_TRUE(converter.jobFileGone());
    converter.expectNothingLeft();
    fs::remove(output);
  }
}

// The limit is wide enough for a loaded machine to start the engine and begin the load
// within it: what is tested is what happens at the limit, not how fast the machine is.
TEST_F(EngineTest, AFrozenEngineIsStoppedAtTheTimeLimit) {
  constexpr auto kLimit = 20s;
  converter.extraEnvironment = {"QJBCONV_TIMEOUT=" + std::to_string(kLimit.count())};
  const auto input = docs.write("big.rtf", bigRtf());
  const auto output = docs.path() / "big.docx";
  const auto startedAt = std::chrono::steady_clock::now();
  auto running = converter.start(input, output, "16");
  const std::vector<pid_t> engines = enginesOf(converter);
  ASSERT_FALSE(engines.empty());
  ASSERT_TRUE(waitUntilLoading(engines, input)) << "never loaded";
  for (pid_t pid : engines) ::kill(pid, SIGSTOP);
  const auto result = running->wait();
  const auto took = std::chrono::steady_clock::now() - startedAt;
  EXPECT_GE(took, kLimit);
  EXPECT_LT(took, kLimit + 60s) << "the run waited on its frozen engine past its limit";
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.standardError, "qjbconv: cannot convert " + input.string() + ": time limit of " +
                                      std::to_string(kLimit.count()) +
                                      " s reached (QJBCONV_TIMEOUT)\n");
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(converter.jobFileGone());
  converter.expectNothingLeft();
}

TEST_F(EngineTest, AnEngineOverItsMemoryLimitIsStopped) {
  converter.extraEnvironment = {"QJBCONV_MEMORY_LIMIT=150"};
  const auto input = docs.write("big.rtf", bigRtf());
  const auto output = docs.path() / "big.docx";
  const auto result = converter.convert(input, output, "16");
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.standardError, "qjbconv: cannot convert " + input.string() +
                                      ": memory limit of 150 MiB reached (QJBCONV_MEMORY_LIMIT)\n");
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(converter.jobFileGone());
  converter.expectNothingLeft();
  // The same document converts under the default limit (the killed-engine test above
  // shows it takes the engine past 150 MiB only by its size).
  converter.extraEnvironment = {};
  EXPECT_EQ(converter.convert(input, output, "16").exitStatus, 0);
  EXPECT_TRUE(fs::exists(output));
}

TEST_F(EngineTest, AnEndingSignalStopsTheJobKeepsTheJobFileAndLeavesNothing) {
  const auto input = docs.write("big.rtf", bigRtf());
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const auto output = docs.path() / "big.docx";
    auto running = converter.start(input, output, "16");
    const auto engines = enginesOf(converter);
    ASSERT_FALSE(engines.empty());
    ASSERT_TRUE(waitUntilLoading(engines, input)) << "never loaded";  // mid-conversion
    ::kill(running->pid(), signal);
    const auto result = running->wait();
    EXPECT_EQ(result.exitStatus, 128 + signal) << signal;
    EXPECT_FALSE(converter.jobFileGone()) << signal;  // the job was not done
    EXPECT_FALSE(fs::exists(output)) << signal;
    converter.expectNothingLeft();
  }
}

TEST_F(EngineTest, ARunRemovesWhatAKilledRunLeft) {
  const auto input = docs.write("big.rtf", bigRtf());
  // With the shared profile busy, the run to be killed gets a private one, and its engine
  // a single-instance pipe named after that profile's place (in its scratch folder).
  ASSERT_EQ(
      converter.convert(document("sources/heading.rtf"), docs.path() / "a.odt", "23").exitStatus,
      0);
  const fs::path cache = engineCache(converter);
  ASSERT_FALSE(cache.empty());
  const posix::UniqueFd sharedBusy(::open((cache / "profile.lock").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(::flock(sharedBusy.get(), LOCK_EX), 0);
  auto running = converter.start(input, docs.path() / "big.docx", "16");
  const auto engines = enginesOf(converter);
  ASSERT_FALSE(engines.empty());
  // Connected (so its pipe exists) and converting.
  ASSERT_TRUE(waitUntilLoading(engines, input)) << "never loaded";
  ::kill(running->pid(), SIGKILL);
  (void)running->wait();
  // The engine dies with its converter; its scratch folder, private profile and pipes
  // stay behind. A run leaves young ones alone (they may be a starting run's): make them
  // a minute old.
  ASSERT_FALSE(fs::is_empty(converter.temp()));
  const auto aMinuteAgo = fs::file_time_type::clock::now() - 1min;
  for (const auto& entry : fs::directory_iterator(cache)) {
    if (!entry.path().filename().string().starts_with("run-")) continue;
    fs::last_write_time(entry.path(), aMinuteAgo);
    // Nothing of it in the shared temporary folder, where another user could see it.
    for (const auto& pipe : engine::pipeFiles("/tmp", engine::instancePipeName(entry.path())))
      EXPECT_FALSE(fs::exists(fs::symlink_status(pipe))) << pipe;
  }
  // Its pipes (the connection's and the single-instance one) are in its scratch folder.
  std::vector<fs::path> enginePipes;
  for (const auto& scratch : fs::directory_iterator(converter.temp())) {
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
      if (entry.path().filename().string().starts_with("OSL_PIPE_"))
        enginePipes.push_back(entry.path());
    }
  }
  ASSERT_EQ(enginePipes.size(), 2u) << "the killed engine's pipes are not in its scratch folder";
  for (const auto& entry : fs::directory_iterator(converter.temp()))
    fs::last_write_time(entry.path(), aMinuteAgo);
  for (const auto& entry : fs::directory_iterator("/tmp")) {
    if (entry.path().filename().string().find(engine::kConnectionPipePrefix) != std::string::npos &&
        testing::processesMentioning(
            entry.path().filename().string().substr(
                entry.path().filename().string().find(engine::kConnectionPipePrefix)))
            .empty()) {
      std::error_code ignored;
      fs::last_write_time(entry.path(), aMinuteAgo, ignored);
    }
  }
  const auto output = docs.path() / "small.odt";
  const auto result = converter.convert(document("sources/heading.rtf"), output, "23");
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_TRUE(fs::exists(output));
  for (const auto& pipe : enginePipes) EXPECT_FALSE(fs::exists(fs::symlink_status(pipe))) << pipe;
  converter.expectNothingLeft();
}

// The profile template is built by an engine held to the run's limits, as a conversion's
// engine is: a run whose memory limit the build passes stops there, builds no template,
// and leaves nothing.
TEST_F(EngineTest, TheProfileTemplateIsBuiltWithinTheRunsLimits) {
  converter.extraEnvironment = {"QJBCONV_MEMORY_LIMIT=20"};
  const auto input = document("sources/heading.rtf");
  const auto result = converter.convert(input, docs.path() / "out.odt", "23");
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.standardError, "qjbconv: cannot convert " + input.string() +
                                      ": memory limit of 20 MiB reached (QJBCONV_MEMORY_LIMIT)\n");
  const fs::path cache = engineCache(converter);
  ASSERT_FALSE(cache.empty());
  EXPECT_FALSE(fs::exists(cache / "template"));
  converter.expectNothingLeft();
}

}  // namespace
}  // namespace qjbconv

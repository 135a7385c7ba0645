// Real conversions: the built program with a WORK.QJB beside it, driving the engine
// installed on this machine. Documents come from the project's own tests/data.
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
#include "e2e/listener.h"
#include "engine/uno/pipe_names.h"
#include "posix/unique_fd.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace qjbconv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(document("tables.docx")))
        << "the test documents are missing from " << document("");
  }
  Converter converter;
  TempFolder docs;
};

struct ConversionCase {
  std::string input, code, extension, expected;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
  *os << c.input << " as " << c.extension;
}

class RealConversion : public EngineTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(RealConversion, WritesTheOutputWithTheInputsText) {
  const auto& c = GetParam();
  const auto output = docs.path() / ("out." + c.extension);
  const auto result = converter.convert(document(c.input), output, c.code);
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(converter.jobFileGone());
  ASSERT_TRUE(fs::exists(output));
  std::string text;
  if (c.code == "7") {
    text = utf16leToUtf8(testing::readAll(output));
  } else if (c.code == "2") {
    text = testing::readAll(output);
  } else {
    text = converter.textOf(output);
  }
  EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  converter.expectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, RealConversion,
    ::testing::Values(
        ConversionCase{"sources/formatting.rtf", "16", "docx", "This is a test of formatting"},
        ConversionCase{"tables.docx", "17", "pdf", "Lebron James"},
        ConversionCase{"table.odt", "0", "doc", "Another header"},
        ConversionCase{"notes.docx", "23", "odt", "Test footnote"},
        ConversionCase{"sources/heading.rtf", "6", "rtf", "Heading 2"},
        ConversionCase{"unicode.odt", "7", "txt", "\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x99\xC3\xA7"},
        ConversionCase{"sources/footnote.rtf", "2", "txt", "landmark study"},
        ConversionCase{"inline_formatting.docx", "12", "docx", "Small Caps"},
        ConversionCase{"lists.docx", "11", "xml", "Sub paragrap"},
        ConversionCase{"heading.doc", "16", "docx", "Text below the second heading"},
        // A view shows comments and notes in controls of their own; the engine needs the
        // definitions of Writer's controls for them, or it aborts exporting such a document.
        ConversionCase{"comment.docx", "17", "pdf", "A paragraph with a comment"},
        ConversionCase{"sources/comment.rtf", "17", "pdf", "The note"}),
    [](const ::testing::TestParamInfo<ConversionCase>& param) {
      auto name = fs::path(param.param.input).filename().string() + "_to_" + param.param.extension;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(EngineTest, HtmlInputIsReadAsATextDocument) {
  const auto input =
      docs.write("page.html", "<html><body><h1>Web heading</h1><p>Web words</p></body></html>");
  for (const auto& [code, extension] : {std::pair{"16", "docx"}, std::pair{"17", "pdf"}}) {
    const auto output = docs.path() / ("page." + std::string(extension));
    EXPECT_EQ(converter.convert(input, output, code).exitStatus, 0);
    ASSERT_TRUE(fs::exists(output)) << extension;
    EXPECT_NE(converter.textOf(output).find("Web words"), std::string::npos) << extension;
  }
  converter.expectNothingLeft();
}

TEST_F(EngineTest, AnOutputThatIsTheInputIsConvertedInPlace) {
  const auto input = docs.path() / "in.rtf";
  fs::copy_file(document("sources/heading.rtf"), input);
  const std::string original = testing::readAll(input);
  const auto result = converter.convert(input, input, "6");
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(fs::exists(input));
  EXPECT_TRUE(testing::readAll(input).starts_with("{\\rtf1"));
  EXPECT_NE(testing::readAll(input), original);  // written anew by the engine
  EXPECT_NE(converter.textOf(input).find("Heading 2"), std::string::npos);
  converter.expectNothingLeft();
}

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
  struct Case {
    std::string name;
    fs::path input, output;
    std::string code, told;
  } cases[] = {
      {"unknown code", heading, docs.path() / "a.docx", "99",
       "cannot convert " + heading.string() + ": format code 99 is not supported"},
      {"code without a filter", heading, docs.path() / "b.xps", "18",
       "cannot convert " + heading.string() + ": format code 18 is not supported"},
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
      {"password-protected input", document("password.odt"), docs.path() / "g.docx", "16",
       "cannot convert " + document("password.odt").string() +
           ": the document is password-protected"},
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

// The engines serving `converter`, once one is up.
std::vector<pid_t> enginesOf(const Converter& converter) {
  std::vector<pid_t> engines;
  for (int i = 0; i < 1000 && engines.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    for (pid_t pid : testing::processesMentioning(converter.cache().string())) {
      if (testing::readAll("/proc/" + std::to_string(pid) + "/cmdline").find("--accept=") !=
          std::string::npos) {
        engines.push_back(pid);
      }
    }
  }
  return engines;
}

// Whether one of `engines` holds `file` open: while it loads a document (and after, until
// it closes it) it does.
bool anyHoldsOpen(const std::vector<pid_t>& engines, const fs::path& file) {
  for (pid_t pid : engines) {
    std::error_code error;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
         !error && it != end; it.increment(error)) {
      std::error_code unreadable;
      if (fs::read_symlink(it->path(), unreadable) == file) return true;
    }
  }
  return false;
}

// Waits until one of `engines` holds `input` open: it is up, connected, and loading (or
// converting) the document.
bool waitUntilLoading(const std::vector<pid_t>& engines, const fs::path& input) {
  for (int i = 0; i < 3000; ++i) {
    if (anyHoldsOpen(engines, input)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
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

TEST_F(EngineTest, AFrozenEngineIsStoppedAtTheTimeLimit) {
  converter.extraEnvironment = {"QJBCONV_TIMEOUT=4"};
  const auto input = docs.write("big.rtf", bigRtf());
  const auto output = docs.path() / "big.docx";
  const auto startedAt = std::chrono::steady_clock::now();
  auto running = converter.start(input, output, "16");
  const std::vector<pid_t> engines = enginesOf(converter);
  ASSERT_FALSE(engines.empty());
  std::this_thread::sleep_for(500ms);
  for (pid_t pid : engines) ::kill(pid, SIGSTOP);
  const auto result = running->wait();
  const auto took = std::chrono::steady_clock::now() - startedAt;
  EXPECT_GE(took, 4s);
  EXPECT_LT(took, 20s);
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.standardError,
            "qjbconv: cannot convert " + input.string() + ": time limit of 4 s reached\n");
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
  EXPECT_EQ(result.standardError,
            "qjbconv: cannot convert " + input.string() + ": memory limit of 150 MiB reached\n");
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

// Each name is resolved once, the way the system resolves it, and the whole job uses that
// name: ".." after a link is the parent of the link's target, never text taken away.
TEST_F(EngineTest, OneResolvedNamePerJobThroughLinks) {
  const fs::path root = docs.path(), app = converter.program().parent_path();
  fs::create_directories(root / "real" / "sub");
  fs::create_directories(app / "sub");
  fs::create_directory_symlink(root / "real" / "sub", root / "link");
  fs::create_directory_symlink(root / "real", root / "linkdir");
  fs::create_directory_symlink(root / "real" / "sub", app / "away");
  fs::create_directory_symlink(app / "sub", root / "toapp");
  const auto heading = document("sources/heading.rtf");
  fs::copy_file(heading, root / "real" / "in.rtf");
  docs.write("victim.docx", "unrelated");
  docs.write("real/victim.docx", "stale");
  docs.write("c-target.docx", "the link's target");
  fs::create_symlink(root / "c-target.docx", root / "c.docx");
  const std::string program = testing::readAll(converter.program());
  const auto isDocx = [](const fs::path& file) {
    return fs::is_regular_file(fs::symlink_status(file)) &&
           testing::readAll(file).starts_with("PK");
  };
  struct Case {
    std::string name;
    fs::path input, output, written;  // `written`: where the output must be
    std::string told;                 // for a refused job
  } cases[] = {
      {"'..' after a link", heading, root / "link" / ".." / "victim.docx",
       root / "real" / "victim.docx", ""},
      {"a link as the output's folder", heading, root / "linkdir" / "b.docx",
       root / "real" / "b.docx", ""},
      {"a link as the output, replaced as a link", heading, root / "c.docx", root / "c.docx", ""},
      {"the program's name, but elsewhere", heading, app / "away" / ".." / "qjbconv",
       root / "real" / "qjbconv", ""},
      {"the program through a link", heading, root / "toapp" / ".." / "qjbconv", "",
       "cannot write " + (app / "qjbconv").string() + ": it is the converter's own program"},
      {"the job file through a link", heading, root / "toapp" / ".." / "WORK.QJB", "",
       "cannot write " + (app / "WORK.QJB").string() + ": it is the job file"},
      {"the input through a link", root / "link" / ".." / "in.rtf", root / "d.docx",
       root / "d.docx", ""},
  };
  for (const auto& c : cases) {
    const auto result = converter.convert(c.input, c.output, "16");
    if (c.told.empty()) {
      EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.standardError;
      EXPECT_TRUE(isDocx(c.written)) << c.name;
    } else {
      EXPECT_EQ(result.exitStatus, 2) << c.name;
      EXPECT_EQ(result.standardError, "qjbconv: " + c.told + "\n") << c.name;
    }
    EXPECT_TRUE(converter.jobFileGone()) << c.name;
  }
  EXPECT_EQ(testing::readAll(root / "victim.docx"), "unrelated");
  EXPECT_EQ(testing::readAll(root / "c-target.docx"), "the link's target");
  EXPECT_EQ(testing::readAll(converter.program()), program);
  converter.expectNothingLeft();
}

// A caller's descriptor left open (an append-mode log) and a secret in its environment
// stay with the converter: the engine has neither.
TEST_F(EngineTest, TheEngineGetsNothingOfTheCallers) {
  const auto input = docs.write("big.rtf", bigRtf());
  const auto log = docs.write("caller.log", "");
  const int logFd = ::open(log.c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(::dup2(logFd, 7), 7);  // not closed at exec: the converter gets it
  ::close(logFd);
  converter.extraEnvironment.push_back("SECRET_TOKEN=hush");
  auto running = converter.start(input, docs.path() / "big.docx", "16");
  ::close(7);
  const auto engines = enginesOf(converter);
  ASSERT_FALSE(engines.empty());
  ASSERT_TRUE(waitUntilLoading(engines, input)) << "never loaded";
  for (const pid_t engine : engines) {
    const std::string proc = "/proc/" + std::to_string(engine);
    std::error_code error;
    for (fs::directory_iterator it(proc + "/fd", error), end; !error && it != end;
         it.increment(error)) {
      std::error_code gone;
      EXPECT_NE(fs::read_symlink(it->path(), gone), log) << it->path();
    }
    EXPECT_EQ(testing::readAll(proc + "/environ").find("SECRET_TOKEN"), std::string::npos);
  }
  EXPECT_EQ(running->wait().exitStatus, 0);
  converter.expectNothingLeft();
}

// The output's folder is held from the moment its name is resolved: swapped for a link
// while the engine converts, it still gets the output, and the link's target nothing.
TEST_F(EngineTest, AnOutputFolderSwappedForALinkWhileConvertingGetsTheOutput) {
  const auto input = docs.write("big.rtf", bigRtf());
  fs::create_directories(docs.path() / "real");
  fs::create_directories(docs.path() / "elsewhere");
  auto running = converter.start(input, docs.path() / "real" / "big.docx", "16");
  const auto engines = enginesOf(converter);
  ASSERT_FALSE(engines.empty());
  ASSERT_TRUE(waitUntilLoading(engines, input)) << "never loaded";
  fs::rename(docs.path() / "real", docs.path() / "moved");
  fs::create_directory_symlink(docs.path() / "elsewhere", docs.path() / "real");
  const auto result = running->wait();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_TRUE(testing::readAll(docs.path() / "moved" / "big.docx").starts_with("PK"));
  EXPECT_TRUE(fs::is_empty(docs.path() / "elsewhere"));
  converter.expectNothingLeft();
}

// What a file holds decides how it is read; only a file that nothing but the plain-text
// fallback can read is refused, and then only under a word-processing document's name.
TEST_F(EngineTest, FilesReadForWhatTheyHold) {
  const std::string html = "<html><body><p>Held words</p></body></html>";
  const fs::path inputs[] = {docs.write("page.doc", html), docs.write("notes.txt", "Held words"),
                             docs.write("rich.docx", "{\\rtf1 Held words}")};
  for (const auto& input : inputs) {
    const auto output = docs.path() / (input.filename().string() + ".odt");
    const auto result = converter.convert(input, output, "23");
    EXPECT_EQ(result.exitStatus, 0) << input << ": " << result.standardError;
    EXPECT_NE(converter.textOf(output).find("Held words"), std::string::npos) << input;
  }
  converter.expectNothingLeft();
}

// The engine's version folder in a converter's profile cache, once a run has made it.
fs::path engineCache(const Converter& converter) {
  for (const auto& entry : fs::directory_iterator(converter.cache() / "qjbconv")) {
    if (entry.path().filename().string().starts_with("engine-")) return entry.path();
  }
  return {};
}

TEST_F(EngineTest, ARunRemovesWhatAKilledRunLeft) {
  const auto input = docs.write("big.rtf", bigRtf());
  // With the shared profile busy, the run to be killed gets a private one, and its engine
  // a single-instance pipe named after that profile's place.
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
  std::vector<fs::path> instancePipes;
  for (const auto& entry : fs::directory_iterator(cache)) {
    if (!entry.path().filename().string().starts_with("run-")) continue;
    fs::last_write_time(entry.path(), aMinuteAgo);
    for (const auto& pipe : engine::pipeFiles(engine::instancePipeName(entry.path()))) {
      if (fs::exists(fs::symlink_status(pipe))) instancePipes.push_back(pipe);
    }
  }
  ASSERT_EQ(instancePipes.size(), 1u) << "the killed engine left no pipe of its private profile";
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
  for (const auto& pipe : instancePipes) EXPECT_FALSE(fs::exists(fs::symlink_status(pipe))) << pipe;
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
  EXPECT_EQ(result.standardError,
            "qjbconv: cannot convert " + input.string() + ": memory limit of 20 MiB reached\n");
  const fs::path cache = engineCache(converter);
  ASSERT_FALSE(cache.empty());
  EXPECT_FALSE(fs::exists(cache / "template"));
  converter.expectNothingLeft();
}

TEST_F(EngineTest, DocumentsReachNoNetwork) {
  Listener listener;
  ASSERT_TRUE(listener.countsAConnectionFromHere());
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port());
  std::string html = "<html><head><link rel=\"stylesheet\" href=\"" + url +
                     "/style.css\"></head><body background=\"" + url +
                     "/back.png\"><p>Linked words</p>";
  for (int i = 0; i < 20; ++i) html += "<img src=\"" + url + "/" + std::to_string(i) + ".png\">";
  const auto input = docs.write("linked.html", html + "</body></html>");
  for (const auto& [code, extension] : {std::pair{"2", "txt"}, std::pair{"16", "docx"}}) {
    const auto output = docs.path() / ("linked." + std::string(extension));
    const auto startedAt = std::chrono::steady_clock::now();
    const auto result = converter.convert(input, output, code);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");  // isolated: no warning either
    EXPECT_LT(std::chrono::steady_clock::now() - startedAt, 20s);
    EXPECT_TRUE(fs::exists(output)) << extension;
  }
  EXPECT_EQ(listener.connections(), 1);  // only the proof's own
  converter.expectNothingLeft();
}

TEST_F(EngineTest, TheEnginesPipeIsPrivateWhateverTheCallersUmask) {
  const auto input = docs.write("big.rtf", bigRtf());
  const mode_t callers = ::umask(0);
  auto running = converter.start(input, docs.path() / "big.docx", "16");
  ::umask(callers);
  ASSERT_FALSE(enginesOf(converter).empty());
  std::vector<fs::path> pipes;
  for (int i = 0; i < 500 && pipes.empty(); ++i) {
    for (const auto& entry : fs::directory_iterator("/tmp")) {
      const auto name = entry.path().filename().string();
      if (!name.starts_with("OSL_PIPE_") ||
          name.find(engine::kConnectionPipePrefix) == std::string::npos)
        continue;
      const auto owner = name.substr(name.find(engine::kConnectionPipePrefix));
      for (pid_t pid : testing::processesMentioning(owner)) {
        if (testing::readAll("/proc/" + std::to_string(pid) + "/cmdline")
                .find(converter.cache().string()) != std::string::npos)
          pipes.push_back(entry.path());
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(pipes.empty());
  for (const auto& pipe : pipes) {
    struct stat info {};
    ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << pipe << " mode " << std::oct << (info.st_mode & 0777);
  }
  EXPECT_EQ(running->wait().exitStatus, 0);
  // The output gets the mode a new file of the caller gets (here: umask 000).
  struct stat info {};
  ASSERT_EQ(::stat((docs.path() / "big.docx").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u);
  converter.expectNothingLeft();
}

TEST_F(EngineTest, OutputsThatMustNotBeWrittenAreNot) {
  const auto input = document("sources/heading.rtf");
  const auto readOnly = docs.write("kept.odt", "read-only");
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string program = testing::readAll(converter.program());
  struct Case {
    fs::path output;
    std::string told;
  } cases[] = {
      {readOnly, "cannot write " + readOnly.string() + ": permission denied"},
      {converter.program(),
       "cannot write " + converter.program().string() + ": it is the converter's own program"},
      {converter.jobFile(),
       "cannot write " + converter.jobFile().string() + ": it is the job file"},
  };
  for (const auto& c : cases) {
    const auto result = converter.convert(input, c.output, "23");
    EXPECT_EQ(result.exitStatus, 2) << c.output;
    EXPECT_EQ(result.standardError, "qjbconv: " + c.told + "\n");
    EXPECT_TRUE(converter.jobFileGone()) << c.output;
  }
  EXPECT_EQ(testing::readAll(readOnly), "read-only");
  EXPECT_EQ(testing::readAll(converter.program()), program);
  converter.expectNothingLeft();
}

// The files under `folder`, as relative names.
std::set<std::string> filesUnder(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

TEST_F(EngineTest, AProfileCacheSomebodyElseCouldWriteIntoIsNotUsed) {
  const auto input = document("sources/heading.rtf");
  const std::string uid = std::to_string(::getuid());
  struct Case {
    std::string name;
    bool home;  // XDG_CACHE_HOME set, else neither it nor HOME
    fs::perms mode;
    bool otherOwner;
  } cases[] = {
      {"temp folder cache open to all", false, fs::perms::all, false},
      {"temp folder cache readable by others", false, fs::perms::owner_all | fs::perms::others_read,
       false},
      {"cache writable by the group", true, fs::perms::owner_all | fs::perms::group_all, false},
      {"temp folder cache of another user", false, fs::perms::owner_all, true},
  };
  for (const auto& c : cases) {
    if (c.otherOwner && ::getuid() != 0) continue;  // only root can make one to test with
    TempFolder temp;
    const fs::path root =
        c.home ? temp.path() / "xdg" / "qjbconv" : temp.path() / ("qjbconv-cache-" + uid);
    // A planted profile: an engine that used it would add to it or change it.
    const auto planted = root / "engine-planted" / "profile" / "user";
    fs::create_directories(planted);
    std::ofstream(planted / "registrymodifications.xcu") << "planted";
    fs::permissions(root, c.mode);
    if (c.otherOwner) {
      ASSERT_EQ(::chown(root.c_str(), 12345, 12345), 0);
    }
    const auto before = filesUnder(root);
    std::vector<std::string> environment{"TMPDIR=" + temp.path().string(), "HOME"};
    environment.push_back(c.home ? "XDG_CACHE_HOME=" + (temp.path() / "xdg").string()
                                 : std::string("XDG_CACHE_HOME"));
    std::ofstream(converter.jobFile())
        << input.string() << "|" << (docs.path() / "out.odt").string() << "|23|0\r\n";
    const auto result = testing::runProgram(converter.program(), docs.path(), environment);
    EXPECT_EQ(result.exitStatus, 0) << c.name << ": " << result.standardError;
    EXPECT_TRUE(fs::exists(docs.path() / "out.odt")) << c.name;
    EXPECT_EQ(filesUnder(root), before) << c.name;
    // Its own profile was made in the run's scratch folder, and went with it.
    for (const auto& entry : fs::directory_iterator(temp.path())) {
      const auto name = entry.path().filename().string();
      EXPECT_TRUE(name == "xdg" || name == root.filename()) << c.name << ": " << entry.path();
    }
    fs::remove(docs.path() / "out.odt");
  }
  // A cache folder of the user's own in the temp folder, as a run makes it, is used.
  TempFolder temp;
  std::ofstream(converter.jobFile())
      << input.string() << "|" << (docs.path() / "out.odt").string() << "|23|0\r\n";
  const auto result =
      testing::runProgram(converter.program(), docs.path(),
                          {"TMPDIR=" + temp.path().string(), "HOME", "XDG_CACHE_HOME"});
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  const fs::path own = temp.path() / ("qjbconv-cache-" + uid);
  EXPECT_EQ(fs::status(own).permissions() & fs::perms::mask, fs::perms::owner_all);
  EXPECT_FALSE(filesUnder(own).empty());
}

TEST_F(EngineTest, ADocumentReadsNoFileOutsideItsFolder) {
  TempFolder elsewhere;
  const auto secret = elsewhere.write("secret.png", kPng);
  const auto picture = docs.write("picture.png", kPng);
  const auto field = [](const std::string& target) {
    return "{\\field{\\*\\fldinst INCLUDEPICTURE \"" + target + "\" \\\\d}{\\fldrslt }}";
  };
  const auto rtf = [&](const std::string& target) {
    return "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\pard Before " + field(target) + " after\\par}";
  };
  const auto leaking = docs.write("leaking.rtf", rtf(secret.string()));
  const auto beside = docs.write("beside.rtf", rtf(picture.string()));
  // HTML that links a local file by its URL.
  const auto html = [](const fs::path& target) {
    return "<html><body><p>Linked</p><img src=\"file://" + target.string() + "\"></body></html>";
  };
  const auto leakingHtml = docs.write("leaking.html", html(secret));
  const auto besideHtml = docs.write("beside.html", html(picture));
  {
    // HTML pictures stay links in DOCX and ODT; a PDF draws them.
    const auto leaked = docs.path() / "leaking-html.pdf";
    const auto kept = docs.path() / "beside-html.pdf";
    EXPECT_EQ(converter.convert(leakingHtml, leaked, "17").exitStatus, 0);
    EXPECT_EQ(converter.convert(besideHtml, kept, "17").exitStatus, 0);
    EXPECT_EQ(picturesIn(leaked), 0) << "HTML";
    EXPECT_GE(picturesIn(kept), 1) << "HTML";
  }
  for (const auto& [code, extension] :
       {std::pair{"16", "docx"}, std::pair{"23", "odt"}, std::pair{"17", "pdf"}}) {
    const auto leaked = docs.path() / ("leaking." + std::string(extension));
    const auto kept = docs.path() / ("beside." + std::string(extension));
    EXPECT_EQ(converter.convert(leaking, leaked, code).exitStatus, 0) << extension;
    EXPECT_EQ(converter.convert(beside, kept, code).exitStatus, 0) << extension;
    EXPECT_EQ(picturesIn(leaked), 0) << extension;
    // The fixture: a picture can be included (a PDF holds its transparency as a second image).
    EXPECT_GE(picturesIn(kept), 1) << extension;
  }
  converter.expectNothingLeft();
}

// What a DOCX package holds: "<headers> <footers> <titlePg> <media> <hyperlinks>
// <embeddings> <PAGE results>", the PAGE fields' results as written, in order of the parts.
std::string partsOf(const fs::path& docx) {
  const auto listing = docx.string() + ".parts";
  const std::string command =
      "python3 -c \"import re, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1]); n = sorted(z.namelist())\n"
      "rels = z.read('word/_rels/document.xml.rels').decode()\n"
      "pages = []\n"
      "for part in n:\n"
      "  if re.match(r'word/(document|header[0-9]*|footer[0-9]*)[.]xml$', part):\n"
      "    x = z.read(part).decode()\n"
      "    for m in re.finditer(r'instrText[^>]*>[ ]*PAGE[ ]*<.*?separate.*?fldCharType=.end', x, "
      "re.S):\n"
      "      pages.append(''.join(re.findall(r'<w:t[^>]*>([^<]*)<', m.group(0))))\n"
      "print(sum('word/header' in x for x in n), sum('word/footer' in x for x in n),"
      " z.read('word/document.xml').decode().count('titlePg'), sum('word/media/' in x for x in n),"
      " rels.count('relationships/hyperlink'), sum('word/embeddings/' in x for x in n),"
      " ','.join(pages) or '-')\" '" +
      docx.string() + "' > '" + listing + "'";
  if (std::system(command.c_str()) != 0) return "unreadable";
  auto text = testing::readAll(listing);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST_F(EngineTest, WhatOnlyLayoutFillsInIsKept) {
  struct Case {
    std::vector<std::string> inputs;
    const char* parts;               // of the DOCX output, as partsOf tells them
    std::vector<std::string> words;  // of the PDF output
    int pdfPictures;
  };
  const Case cases[] = {
      // A different first-page header and footer, PAGE fields in the footers (page 2's
      // footer is the default one, the first page's its own), a picture that carries a
      // hyperlink, and a second page.
      {{"layout.docx", "sources/layout.rtf"},
       "2 2 1 1 1 0 2,1",
       {"First page header text", "First footer, page 1", "Other pages header text",
        "Footer, page 2"},
       1},
      // A text document embedded in another: a package part of its own (with the picture
      // that stands for it) in DOCX, its words drawn in PDF.
      {{"embedded.odt", "embedded.docx"},
       "0 0 0 1 0 1 -",
       {"Before the embedded object", "Words inside the embedded object",
        "After the embedded object"},
       0},
  };
  for (const auto& kept : cases) {
    for (const auto& input : kept.inputs) {
      const auto docx = docs.path() / "kept.docx";
      ASSERT_EQ(converter.convert(document(input), docx, "16").exitStatus, 0) << input;
      EXPECT_EQ(partsOf(docx), kept.parts) << input;
      const auto pdf = docs.path() / "kept.pdf";
      ASSERT_EQ(converter.convert(document(input), pdf, "17").exitStatus, 0) << input;
      const auto text = converter.textOf(pdf);
      for (const auto& expected : kept.words) {
        EXPECT_NE(text.find(expected), std::string::npos) << input << ": " << expected << "\n"
                                                          << text;
      }
      EXPECT_GE(picturesIn(pdf), kept.pdfPictures) << input;
    }
  }
  converter.expectNothingLeft();
}

TEST_F(EngineTest, AUserWithoutAnEntryInTheUserDatabaseConverts) {
  // A user namespace gives this process a user id that the user database does not know,
  // as containers often do; the engine then names its pipe without the id.
  const std::string uid = "54321";
  ASSERT_NE(std::system(("getent passwd " + uid + " >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("unshare --user --map-user=" + uid + " true").c_str()), 0)
      << "this test needs unshare (util-linux) and user namespaces";
  const auto wrapper = converter.program().parent_path() / "as-unknown-user.sh";
  std::ofstream(wrapper) << "#!/bin/sh\nexec unshare --user --map-user=" << uid
                         << " --map-group=" << uid << " '" << converter.program().string() << "'\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  const auto output = docs.path() / "unknown.odt";
  std::ofstream(converter.jobFile())
      << document("sources/heading.rtf").string() << "|" << output.string() << "|23|0\r\n";
  const auto startedAt = std::chrono::steady_clock::now();
  const auto result = testing::runProgram(wrapper, docs.path(), converter.environment());
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_LT(std::chrono::steady_clock::now() - startedAt, 30s);
  EXPECT_TRUE(fs::exists(output));
  EXPECT_TRUE(converter.jobFileGone());
  for (const auto& entry : fs::directory_iterator("/tmp")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(std::string("OSL_PIPE_") +
                                                              engine::kConnectionPipePrefix))
        << entry.path();
  }
}

TEST_F(EngineTest, FourJobsAtOnceAllConvert) {
  std::vector<std::unique_ptr<Converter>> converters;
  std::vector<std::unique_ptr<testing::RunningProgram>> runs;
  const char* inputs[] = {"sources/formatting.rtf", "tables.docx", "table.odt", "notes.docx"};
  for (int i = 0; i < 4; ++i) {
    converters.push_back(std::make_unique<Converter>());
    runs.push_back(converters.back()->start(
        document(inputs[i]), docs.path() / ("job" + std::to_string(i) + ".docx"), "16"));
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(runs[i]->wait().exitStatus, 0);
    EXPECT_TRUE(fs::exists(docs.path() / ("job" + std::to_string(i) + ".docx"))) << inputs[i];
    EXPECT_TRUE(converters[i]->jobFileGone());
    converters[i]->expectNothingLeft();
  }
}

TEST_F(EngineTest, JobsSharingOneCacheAtOnceEachGetAProfile) {
  // One cache, so all but one run find the shared profile busy and take private copies.
  std::vector<std::unique_ptr<TempFolder>> apps;
  std::vector<std::unique_ptr<testing::RunningProgram>> runs;
  for (int i = 0; i < 3; ++i) {
    apps.push_back(std::make_unique<TempFolder>());
    const auto exe = testing::installConverter(apps.back()->path());
    std::ofstream(apps.back()->path() / "WORK.QJB")
        << (document("sources/heading.rtf")).string() << "|"
        << (docs.path() / ("s" + std::to_string(i) + ".odt")).string() << "|23|0\r\n";
    runs.push_back(std::make_unique<testing::RunningProgram>(exe, apps.back()->path(),
                                                             converter.environment()));
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(runs[i]->wait().exitStatus, 0);
    EXPECT_TRUE(fs::exists(docs.path() / ("s" + std::to_string(i) + ".odt")));
  }
  converter.expectNothingLeft();
}

TEST_F(EngineTest, ADocumentsMacrosDoNotRun) {
  // A copy, since an engine that opens a document for editing leaves a lock file beside it.
  const fs::path macroDocument = docs.path() / "macro_marker.odt";
  fs::copy_file(document("macro_marker.odt"), macroDocument);
  const fs::path marker = docs.path() / "macro-ran.marker";  // the macro writes it there

  // Prove the fixture: an engine allowed to run macros runs this one when it opens it.
  TempFolder lowSecurity;
  ASSERT_EQ(
      converter.convert(document("sources/heading.rtf"), docs.path() / "warm.odt", "23").exitStatus,
      0);
  fs::copy(converter.cache(), lowSecurity.path(), fs::copy_options::recursive);
  fs::path templateSettings;
  for (const auto& entry : fs::recursive_directory_iterator(lowSecurity.path())) {
    if (entry.path().filename() == "registrymodifications.xcu" &&
        entry.path().parent_path().parent_path().filename() == "template") {
      templateSettings = entry.path();
    }
  }
  ASSERT_FALSE(templateSettings.empty());
  const auto allowMacros = [](const fs::path& settings) {
    std::string xml = testing::readAll(settings);
    xml.insert(xml.rfind("</oor:items>"),
               "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
               "oor:name=\"MacroSecurityLevel\" oor:op=\"fuse\"><value>0</value></prop></item>\n");
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << xml;
  };
  allowMacros(templateSettings);
  const auto profile = templateSettings.parent_path().parent_path();
  // A profile in a new place makes the engine ask once for a restart (status 81). The
  // killed engine's single-instance pipe, named after its profile, is removed after it.
  const auto script = docs.path() / "allowed.sh";
  std::ofstream(script)
      << "profile='" << profile.string() << "'\n"
      << "setsid bash -c 'for t in 1 2 3; do " QJBCONV_ENGINE_PROGRAM_DIR "/soffice.bin "
      << "--headless --nolockcheck -env:UserInstallation=file://$0 \"$1\" >/dev/null 2>&1; "
      << "[ $? -eq 81 ] || break; done' \"$profile\" '" << macroDocument.string() << "' &\n"
      << "group=$!\n"
      << "for i in $(seq 200); do [ -e '" << marker.string() << "' ] && break; sleep 0.1; done\n"
      << "kill -9 -- -$group; wait\n";
  const std::string command = "bash " + script.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  fs::remove(engine::pipeFile(engine::instancePipeName(profile)));
  ASSERT_TRUE(fs::exists(marker)) << "the fixture's macro did not run where macros are allowed";
  fs::remove(marker);

  // The converter, on a profile that would allow them too, never runs them.
  for (const auto& entry : fs::recursive_directory_iterator(converter.cache())) {
    if (entry.path().filename() == "registrymodifications.xcu") allowMacros(entry.path());
  }
  const auto output = docs.path() / "macro.docx";
  EXPECT_EQ(converter.convert(macroDocument, output, "16").exitStatus, 0);
  EXPECT_TRUE(fs::exists(output));
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(fs::exists(marker));
  converter.expectNothingLeft();
}

}  // namespace
}  // namespace qjbconv

// Warm spares: runs of one user with QJBCONV_WARM set, the keeper and its spare engines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "e2e/converter.h"
#include "e2e/engine_support.h"
#include "e2e/relative_links.h"
#include "e2e/spare_support.h"
#include "support/compound_file_builder.h"

extern char** environ;

namespace qjbconv {
namespace {

// The spares on a shelf, ready or still warming.
std::size_t offeredSpares(const fs::path& shelf) {
  std::size_t count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(shelf, error)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("ready-") || name.starts_with("warming-")) ++count;
  }
  return count;
}

using testing::eventually;

std::set<pid_t> engines(const Converter& converter) {
  const auto found = testing::processesMentioning(converter.cache().string());
  return {found.begin(), found.end()};
}

bool running(pid_t pid) {
  return ::kill(pid, 0) == 0 &&
         !testing::readAll("/proc/" + std::to_string(pid) + "/cmdline").empty();
}

// A run leaves young folders and pipes alone (they may be a starting run's): what a killed
// process left is made a minute old, as if the next run came a minute later.
void ageWhatTheDeadLeft(const Converter& converter) {
  const auto aMinuteAgo = fs::file_time_type::clock::now() - 1min;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(converter.temp()))
    fs::last_write_time(entry.path(), aMinuteAgo, ignored);
  for (const auto& entry : fs::directory_iterator("/tmp")) {
    const auto name = entry.path().filename().string();
    const auto at = name.find(engine::kConnectionPipePrefix);
    if (at != std::string::npos && testing::processesMentioning(name.substr(at)).empty())
      fs::last_write_time(entry.path(), aMinuteAgo, ignored);
  }
}

class WarmSpares : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(QJBCONV_KEEPER)) << "the keeper's program was not built";
    converter.keepWarmSpares(60);
  }
  // However a test ends, its keeper ends, and with it everything of its spares.
  void TearDown() override {
    EXPECT_TRUE(endKeepers(converter));
    converter.expectNothingLeft();
  }

  void expectConverted(const testing::ProgramResult& result, const fs::path& output,
                       const std::string& text) {
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    EXPECT_NE(converter.textOf(output).find(text), std::string::npos) << output;
  }

  // The user's first run: cold, and it leaves a keeper behind.
  bool firstRunConverts() {
    return converter.convert(document("sources/heading.rtf"), docs.path() / "0.docx", "16")
               .exitStatus == 0;
  }

  // Two runs started together by two callers of the user (each its own folder and job
  // file, the same cache and spares): both convert.
  void convertTwoAtOnce() {
    Converter second;
    second.extraEnvironment = converter.extraEnvironment;
    second.extraEnvironment.push_back("XDG_CACHE_HOME=" + converter.cache().string());
    second.keepWarmSpares(60);
    auto first = converter.start(document("sources/formatting.rtf"), docs.path() / "1.docx", "16");
    auto other = second.start(document("sources/footnote.rtf"), docs.path() / "2.docx", "16");
    const auto firstResult = first->wait();
    const auto otherResult = other->wait();
    expectConverted(firstResult, docs.path() / "1.docx", "This is a test of formatting");
    expectConverted(otherResult, docs.path() / "2.docx", "landmark study");
  }

  Converter converter;
  TempFolder docs;
};

// A run leaves a spare behind; the next run takes it (its socket is claimed and the
// engine that served it is gone afterwards) and converts with it, and the one after that
// gets a fresh spare: one engine, one document.
TEST_F(WarmSpares, EachRunWithinTheWarmTimeConvertsWithASpareOfItsOwn) {
  expectConverted(
      converter.convert(document("sources/formatting.rtf"), docs.path() / "1.docx", "16"),
      docs.path() / "1.docx", "This is a test of formatting");
  std::set<std::string> seen;
  // RTF, a DOCX package (the first run's output) and Word 97-2003 documents go to spares.
  for (const auto& [input, output, code, text] :
       {std::tuple{document("sources/footnote.rtf"), "2.pdf", "17", "landmark study"},
        std::tuple{document("sources/heading.rtf"), "3.docx", "16", "Heading 2"},
        std::tuple{docs.path() / "1.docx", "4.pdf", "17", "This is a test of formatting"},
        std::tuple{document("heading.doc"), "5.odt", "23", "Heading 2"},
        // Word 97-2003 documents as the engine writes them: headers, footers, page
        // fields, a picture in a hyperlink; a table.
        std::tuple{document("layout.doc"), "6.pdf", "17", "The first page of the layout"},
        std::tuple{document("tables.doc"), "7.docx", "16", "Lebron James"}}) {
    SCOPED_TRACE(input);
    const auto spare = awaitSpare(converter, seen);
    ASSERT_TRUE(spare.has_value()) << "no spare was left for the next run";
    seen.insert(*spare);
    const auto spareEngines = engines(converter);
    ASSERT_FALSE(spareEngines.empty());
    expectConverted(converter.convert(input, docs.path() / output, code), docs.path() / output,
                    text);
    EXPECT_FALSE(waitingSpares(converter.shelf()).count(*spare)) << "the spare was not claimed";
    for (pid_t engine : spareEngines) {
      EXPECT_TRUE(eventually([&] { return !running(engine); }, 20s))
          << "the engine that served the run still runs";
    }
  }
}

// The time limit runs from the claim: a spare whose engine does not answer is ended at
// the limit, and the run ends with the limit's reason, as a cold run does (not converted
// cold after the limit has passed).
TEST_F(WarmSpares, ASpareThatDoesNotAnswerIsStoppedAtTheTimeLimitFromTheClaim) {
  converter.extraEnvironment.push_back("QJBCONV_TIMEOUT=15");  // the keeper's too
  ASSERT_TRUE(firstRunConverts());
  ASSERT_TRUE(awaitSpare(converter).has_value());
  // A spare is offered before its warm-up ends; frozen during it, the keeper would not
  // answer the claim either, and the run would convert cold. The warm-up's folder goes
  // when it ends.
  ASSERT_TRUE(eventually([&] {
    std::error_code error;
    for (fs::recursive_directory_iterator it(converter.temp(), error), end; !error && it != end;
         it.increment(error)) {
      if (it->path().filename() == "warm") return false;
    }
    return true;
  }));
  const auto frozen = engines(converter);
  ASSERT_FALSE(frozen.empty());
  for (pid_t engine : frozen) ::kill(engine, SIGSTOP);
  // Not a wait for a state: time passes between the spare's start and the claim, so that a
  // limit counted from the spare's start would end the run sooner than the one asserted.
  std::this_thread::sleep_for(2s);
  const auto input = document("sources/formatting.rtf");
  const auto output = docs.path() / "1.docx";
  const auto startedAt = std::chrono::steady_clock::now();
  const auto result = converter.convert(input, output, "16");
  const auto took = std::chrono::steady_clock::now() - startedAt;
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_EQ(result.standardError,
            "qjbconv: cannot convert " + input.string() + ": time limit of 15 s reached\n");
  EXPECT_GE(took, 15s);
  EXPECT_LT(took, 40s);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(converter.jobFileGone());
  for (pid_t engine : frozen) {
    EXPECT_TRUE(eventually([&] { return !running(engine); }, 20s)) << "the frozen engine runs";
  }
}

// A document that draws a file from beside it is converted as without spares: its
// picture is in the output, and the waiting spare is left for the next run.
TEST_F(WarmSpares, ADocumentThatDrawsFilesFromBesideItIsConvertedCold) {
  ASSERT_TRUE(firstRunConverts());
  const auto spare = awaitSpare(converter);
  ASSERT_TRUE(spare.has_value());
  const auto picture = docs.write("picture.png", kPng);
  const auto input = docs.write(
      "beside.rtf", "{\\rtf1\\ansi\\pard Before {\\field{\\*\\fldinst INCLUDEPICTURE \"" +
                        picture.string() + "\" \\\\d}{\\fldrslt }} after\\par}");
  const auto output = docs.path() / "beside.docx";
  const auto result = converter.convert(input, output, "16");
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_GE(picturesIn(output), 1);
  EXPECT_TRUE(waitingSpares(converter.shelf()).count(*spare)) << "the spare was used";

  // A Word 97-2003 document whose field includes a text from beside it (the engine writes
  // the field's instruction in 16-bit text).
  const auto included = docs.write("included.txt", "included words");
  const auto rtf =
      docs.write("include.rtf", "{\\rtf1\\ansi\\pard {\\field{\\*\\fldinst INCLUDETEXT \"" +
                                    included.string() + "\"}{\\fldrslt }}\\par}");
  const auto doc = docs.path() / "include.doc";
  ASSERT_EQ(converter.convert(rtf, doc, "0").exitStatus, 0);
  ASSERT_EQ(converter.convert(doc, docs.path() / "include.odt", "23").exitStatus, 0);
  EXPECT_TRUE(waitingSpares(converter.shelf()).count(*spare)) << "the spare was used for a .doc";
}

// A spare converts as the run's own engine would: relative links are read from where the
// document is (not from its copy in the spare's inbox) and lead from where the output is,
// for each format in and out; and a run whose locale or time zone is not the spare's
// converts cold, leaving the spare for a run like the keeper's.
TEST_F(WarmSpares, ASpareConvertsAsTheRunsOwnEngineWould) {
  const auto inputs = linkedInputs(converter, docs.path());
  ASSERT_EQ(inputs.size(), 4u);
  const auto out = docs.path() / "out" / "deeper" / "still";
  fs::create_directories(out);
  for (const auto& input : inputs) {
    for (const auto& output : linkedOutputs()) {
      if (!engineExportsLinks(input, output)) continue;
      SCOPED_TRACE(input.filename().string() + " to " + output.name);
      const auto spare = awaitSpare(converter);
      ASSERT_TRUE(spare.has_value());
      const auto result = converter.convert(input, out / output.name, output.code);
      ASSERT_EQ(result.exitStatus, 0) << result.standardError;
      EXPECT_FALSE(waitingSpares(converter.shelf()).count(*spare)) << "the spare was not used";
      EXPECT_EQ(outsideLinksOf(out / output.name), output.links);
    }
  }

  // A run served cold starts an engine of its own: a child of its own process.
  const auto startsItsOwnEngine = [&](pid_t run) {
    return eventually(
        [&] {
          for (pid_t pid : engines(converter)) {
            const std::string stat = testing::readAll("/proc/" + std::to_string(pid) + "/stat");
            const auto afterName = stat.rfind(')');
            std::istringstream fields(afterName == std::string::npos ? ""
                                                                     : stat.substr(afterName + 2));
            char state = 0;
            pid_t parent = 0;
            if (fields >> state >> parent && parent == run) return true;
          }
          return false;
        },
        30s, 5ms);
  };
  for (const char* setting : {"TZ=Asia/Tokyo", "LC_TIME=de_DE.UTF-8"}) {
    SCOPED_TRACE(setting);
    ASSERT_TRUE(awaitSpare(converter).has_value());
    converter.extraEnvironment.push_back(setting);
    const auto output = docs.path() / "elsewhere.docx";
    auto running = converter.start(document("sources/heading.rtf"), output, "16");
    EXPECT_TRUE(startsItsOwnEngine(running->pid())) << "a spare of another locale served it";
    EXPECT_EQ(running->wait().exitStatus, 0);
    EXPECT_TRUE(fs::exists(output));
    converter.extraEnvironment.pop_back();
  }
}

// A document a password locks is refused for that with a spare ready, as without one,
// whichever engine the run gives it.
TEST_F(WarmSpares, AProtectedDocumentIsRefusedAsSuchWithASpareReady) {
  ASSERT_TRUE(firstRunConverts());
  for (const char* name : {"password.odt", "password.doc", "password.docx"}) {
    ASSERT_TRUE(awaitSpare(converter).has_value());
    const auto result = converter.convert(document(name), docs.path() / "out.pdf", "17");
    EXPECT_EQ(result.exitStatus, 2) << name;
    EXPECT_EQ(result.standardError, "qjbconv: cannot convert " + document(name).string() +
                                        ": the document is password-protected\n");
    EXPECT_FALSE(fs::exists(docs.path() / "out.pdf")) << name;
  }
}

// Documents no reader should walk by recursion (a compound file's directory chained 60000
// deep, as children or as siblings; a protected DOCX with such a directory) are handled in
// one line with a spare ready: the run's own process never parses them.
TEST_F(WarmSpares, DocumentsNoReaderCanWalkAreHandledInOneLine) {
  ASSERT_TRUE(firstRunConverts());
  const std::vector<testing::CompoundStream> word = {
      {u"WordDocument", std::string("\xEC\xA5", 2) + std::string(4094, '\0')}};
  const std::vector<testing::CompoundStream> encrypted = {
      {u"EncryptionInfo", testing::agileEncryptionInfo()},
      {u"EncryptedPackage", std::string(8192, '\x5A')}};
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"deep.doc", testing::compoundFile(word, 60000, testing::Chain::kChildren)},
      {"siblings.doc", testing::compoundFile(word, 100000, testing::Chain::kSiblings)},
      {"deep-protected.docx", testing::compoundFile(encrypted, 60000, testing::Chain::kChildren)},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(awaitSpare(converter).has_value());
    const auto input = docs.write(c.name, c.bytes);
    const auto result = converter.convert(input, docs.path() / "out.pdf", "17");
    EXPECT_TRUE(result.exitStatus == 0 || result.exitStatus == 2) << c.name << result.exitStatus;
    EXPECT_EQ(std::count(result.standardError.begin(), result.standardError.end(), '\n'),
              result.exitStatus == 0 ? 0 : 1)
        << c.name << ": " << result.standardError;
    EXPECT_TRUE(converter.jobFileGone()) << c.name;
  }
}

// A judge that crashes, is killed or never answers leaves the document to the run's own
// engine: it converts, as it would cold, and the spare stays for the next run.
TEST_F(WarmSpares, AJudgeThatFailsLeavesTheDocumentCold) {
  ASSERT_TRUE(firstRunConverts());
  const auto judge = converter.program().parent_path() / "qjbconv-judge";
  fs::copy_file(QJBCONV_JUDGE_STAND_IN, judge, fs::copy_options::overwrite_existing);
  for (const char* failing : {"crash", "killed", "overrun"}) {
    SCOPED_TRACE(failing);
    std::ofstream(judge.parent_path() / "judge-stand-in.does") << failing;
    const auto spare = awaitSpare(converter);
    ASSERT_TRUE(spare.has_value());
    const auto output = docs.path() / (std::string(failing) + ".docx");
    expectConverted(converter.convert(document("sources/heading.rtf"), output, "16"), output,
                    "Heading");
    EXPECT_TRUE(waitingSpares(converter.shelf()).contains(*spare)) << "the spare was claimed";
  }
  // A judge that answers sends it to the spare again.
  std::ofstream(judge.parent_path() / "judge-stand-in.does") << "yes";
  const auto spare = awaitSpare(converter);
  ASSERT_TRUE(spare.has_value());
  const auto output = docs.path() / "warm.docx";
  expectConverted(converter.convert(document("sources/heading.rtf"), output, "16"), output,
                  "Heading");
  EXPECT_FALSE(waitingSpares(converter.shelf()).contains(*spare)) << "the spare was not claimed";
}

// A spare that ends while it saves the document (killed, say) is not the document's
// doing: the run saves it with an engine of its own, as when a spare ends while it loads.
TEST_F(WarmSpares, ASpareThatEndsWhileItSavesIsReplacedByTheRunsOwnEngine) {
  ASSERT_TRUE(firstRunConverts());
  ASSERT_TRUE(awaitSpare(converter).has_value());
  const auto spareEngines = engines(converter);
  ASSERT_FALSE(spareEngines.empty());
  const auto input = docs.write("big.rtf", bigRtf());
  const auto output = docs.path() / "big.pdf";
  auto running = converter.start(input, output, "17");
  // Saving: the run has staged the output's file, which the engine writes into.
  const bool saving = eventually(
      [&] {
        return anyHoldsOpen({running->pid()}, [&](const fs::path& held) {
          return held.parent_path() == docs.path() && held != input;
        });
      },
      60s, 1ms);
  ASSERT_TRUE(saving) << "the spare never saved";
  for (pid_t engine : spareEngines) ::kill(engine, SIGKILL);
  const auto result = running->wait();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardError, "");
  EXPECT_TRUE(fs::exists(output));
  EXPECT_TRUE(converter.jobFileGone());
}

// Whatever keeps a spare holds nothing of the caller's and lives in a session of its own:
// a caller waiting for the end of the run's output is not kept waiting by it.
TEST_F(WarmSpares, TheKeeperIsDetachedFromTheRunAndItsCaller) {
  const auto result =
      converter.convert(document("sources/formatting.rtf"), docs.path() / "out.docx", "16");
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(awaitSpare(converter).has_value());
  const auto keepers = converter.keepers();
  ASSERT_EQ(keepers.size(), 1u);
  const std::string proc = "/proc/" + std::to_string(keepers[0]);
  std::error_code gone;  // a descriptor the keeper closed while it was looked at
  for (const auto& entry : fs::directory_iterator(proc + "/fd", gone)) {
    const auto target = fs::read_symlink(entry.path(), gone).string();
    if (gone) continue;
    const int fd = std::stoi(entry.path().filename().string());
    if (fd <= 2) {
      EXPECT_EQ(target, "/dev/null") << "descriptor " << fd;
    } else {
      // Its own: connections, its folders, the system's (it reads /proc to measure its
      // engine's memory).
      EXPECT_TRUE(target.starts_with("socket:") || target.starts_with("pipe:") ||
                  target.starts_with("anon_inode:") ||
                  target.starts_with(converter.cache().string()) ||
                  target.starts_with(converter.temp().string()) || target.starts_with("/dev/") ||
                  target == "/proc" || target.starts_with("/proc/") ||
                  target.starts_with("/usr/") || target == "/")
          << "descriptor " << fd << " is " << target;
      EXPECT_FALSE(target.starts_with(docs.path().string())) << target;
    }
  }
  const std::string stat = testing::readAll(proc + "/stat");
  const auto afterName = stat.rfind(')');
  std::istringstream fields(stat.substr(afterName + 2));
  std::string state, parent, group, session;
  fields >> state >> parent >> group >> session;
  EXPECT_NE(session, std::to_string(::getsid(0))) << "the keeper is in the caller's session";
  EXPECT_NE(parent, std::to_string(::getpid())) << "the caller has the keeper for a child";
  // It holds no folder of the caller's as its working folder either.
  EXPECT_EQ(fs::read_symlink(proc + "/cwd"), "/");
}

// A caller that reads the run's output through a pipe until its end (as a process runner
// does) gets that end when the run ends, though the keeper the run started goes on.
TEST_F(WarmSpares, ACallerReadingTheRunsOutputToItsEndReturnsWhenTheRunEnds) {
  converter.writeJob(document("sources/heading.rtf"), docs.path() / "out.docx", "16");
  std::vector<std::string> environment = converter.environment();
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    const auto name = variable.substr(0, variable.find('=') + 1);
    if (std::none_of(environment.begin(), environment.end(),
                     [&](const std::string& set) { return set.starts_with(name); }))
      environment.push_back(variable);
  }
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  ::posix_spawn_file_actions_addchdir_np(&actions, converter.jobFile().parent_path().c_str());
  const std::string program = converter.program().string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t run = 0;
  const int spawned = ::posix_spawn(&run, program.c_str(), &actions, nullptr, argv, envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  ASSERT_EQ(spawned, 0);
  // Read to the end of the output, for a minute at most.
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  bool ended = false;
  std::string said;
  while (!ended && std::chrono::steady_clock::now() < giveUp) {
    pollfd readable{output[0], POLLIN, 0};
    if (::poll(&readable, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t got = ::read(output[0], chunk, sizeof chunk);
    if (got > 0) said.append(chunk, static_cast<std::size_t>(got));
    ended = got == 0;
  }
  ::close(output[0]);
  int status = -1;
  ::waitpid(run, &status, 0);
  EXPECT_TRUE(ended) << "the output did not end within a minute of the run's start";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_EQ(said, "");
  EXPECT_TRUE(fs::exists(docs.path() / "out.docx"));
  EXPECT_FALSE(converter.keepers().empty()) << "the run left no keeper to outlive it";
}

// While a run of the user converts, the keeper prepares nothing (a spare prepared while
// runs come one after another would only slow them); it does once runs have stopped.
TEST_F(WarmSpares, NoSpareIsPreparedWhileRunsTakeEveryCore) {
  // The test holds the places of converting runs, from before the first run on: as many
  // as there are cores.
  fs::create_directories(converter.shelf());
  fs::permissions(converter.cache() / "qjbconv", fs::perms::owner_all);
  fs::permissions(converter.shelf(), fs::perms::owner_all);
  const int converting = holdRunsPlaces(converter.shelf(), usableCores());
  ASSERT_GE(converting, 0);
  ASSERT_TRUE(firstRunConverts());
  ASSERT_TRUE(eventually([&] { return !converter.keepers().empty(); }, 10s));
  // What must not happen has no state to wait for: the keeper is given 3 s in which it
  // would have started an engine, had it not seen the runs converting.
  std::this_thread::sleep_for(3s);
  EXPECT_TRUE(engines(converter).empty()) << "the keeper started an engine on a busy core";
  EXPECT_TRUE(waitingSpares(converter.shelf()).empty());
  ::close(converting);
  EXPECT_TRUE(awaitSpare(converter).has_value()) << "no spare once runs had stopped";
}

// A core that runs leave free is used for a spare while they convert.
TEST_F(WarmSpares, ASpareIsPreparedOnACoreRunsLeaveFree) {
  fs::create_directories(converter.shelf());
  fs::permissions(converter.cache() / "qjbconv", fs::perms::owner_all);
  fs::permissions(converter.shelf(), fs::perms::owner_all);
  // One core fewer than there are (none on a machine of one core: then no run converts).
  const int converting =
      usableCores() > 1 ? holdRunsPlaces(converter.shelf(), usableCores() - 1) : ::dup(0);
  ASSERT_GE(converting, 0);
  ASSERT_TRUE(firstRunConverts());
  EXPECT_TRUE(awaitSpare(converter).has_value()) << "no spare while a core was free";
  ::close(converting);
}

TEST_F(WarmSpares, ASpareNotClaimedInItsTimeIsGoneWithItsFolders) {
  converter.extraEnvironment.back() = "QJBCONV_WARM=2";
  converter.extraEnvironment.push_back("QJBCONV_WARM_SPARES=2");  // each spare of a pool
  const auto result =
      converter.convert(document("sources/formatting.rtf"), docs.path() / "out.docx", "16");
  ASSERT_EQ(result.exitStatus, 0) << result.standardError;
  ASSERT_TRUE(awaitSpare(converter).has_value());
  EXPECT_TRUE(eventually([&] { return converter.keepers().empty(); }, 30s));
  EXPECT_TRUE(waitingSpares(converter.shelf()).empty());
  EXPECT_TRUE(eventually([&] { return engines(converter).empty(); }, 20s));
  for (const auto& entry : fs::directory_iterator(converter.temp())) ADD_FAILURE() << entry.path();
}

// A spare whose engine ends while it waits (here: killed as soon as the spare is ready,
// while it warms further) is replaced by a new one; the keeper goes on.
TEST_F(WarmSpares, ASpareWhoseEngineEndsWhileItWaitsIsReplaced) {
  ASSERT_TRUE(firstRunConverts());
  const auto first = awaitSpare(converter);
  ASSERT_TRUE(first.has_value());
  const auto spareEngines = engines(converter);
  ASSERT_FALSE(spareEngines.empty());
  for (pid_t engine : spareEngines) ::kill(engine, SIGKILL);
  const auto next = awaitSpare(converter, {*first});
  EXPECT_TRUE(next.has_value()) << "no spare replaced the one whose engine ended";
  expectConverted(
      converter.convert(document("sources/formatting.rtf"), docs.path() / "1.docx", "16"),
      docs.path() / "1.docx", "This is a test of formatting");
}

// A spare whose engine stops answering while it starts or warms up (here: stopped as soon
// as it runs) is ended and replaced within the bound of its start, far within the
// warm time it would otherwise hold its core for; the keeper goes on.
TEST_F(WarmSpares, ASpareWhoseEngineStopsAnsweringIsReplaced) {
  // A warm time far beyond any wait of the test: only the bound of its start ends it.
  std::erase_if(converter.extraEnvironment,
                [](const std::string& entry) { return entry.starts_with("QJBCONV_WARM="); });
  converter.keepWarmSpares(3600);
  ASSERT_TRUE(firstRunConverts());
  std::set<pid_t> stopped;
  ASSERT_TRUE(eventually(
      [&] {
        stopped = engines(converter);
        for (pid_t engine : stopped) ::kill(engine, SIGSTOP);
        return !stopped.empty();
      },
      60s, 1ms))
      << "no spare's engine started";
  EXPECT_TRUE(
      eventually([&] { return std::none_of(stopped.begin(), stopped.end(), running); }, 120s))
      << "the stopped engine was not ended";
  const auto spare = awaitSpare(converter);
  ASSERT_TRUE(spare.has_value()) << "no spare replaced the one whose engine stopped";
  for (pid_t engine : engines(converter)) EXPECT_FALSE(stopped.count(engine));
  expectConverted(
      converter.convert(document("sources/formatting.rtf"), docs.path() / "1.docx", "16"),
      docs.path() / "1.docx", "This is a test of formatting");
  EXPECT_FALSE(waitingSpares(converter.shelf()).contains(*spare)) << "the spare was not claimed";
}

// A pool of spares (QJBCONV_WARM_SPARES): that many wait at once; runs that come together
// each claim one of their own (none is claimed twice: each would otherwise be left
// waiting), and the pool is filled again to its size.
TEST_F(WarmSpares, APoolOfSparesServesRunsThatComeTogether) {
  converter.extraEnvironment.push_back("QJBCONV_WARM_SPARES=2");
  ASSERT_TRUE(firstRunConverts());
  std::set<std::string> pool;
  ASSERT_TRUE(eventually([&] {
    pool = waitingSpares(converter.shelf());
    return pool.size() == 2;
  })) << pool.size()
      << " spares waiting";
  convertTwoAtOnce();
  const auto left = waitingSpares(converter.shelf());
  for (const auto& spare : pool) EXPECT_FALSE(left.count(spare)) << spare << " was not claimed";
  std::set<std::string> refilled;
  std::size_t mostOffered = 0;  // ready or still warming, at any look
  EXPECT_TRUE(eventually([&] {
    refilled.clear();
    for (const auto& spare : waitingSpares(converter.shelf()))
      if (!pool.count(spare)) refilled.insert(spare);
    mostOffered = std::max(mostOffered, offeredSpares(converter.shelf()));
    return refilled.size() == 2;
  })) << refilled.size()
      << " new spares waiting";
  EXPECT_LE(mostOffered, 2u) << "more spares than the pool's size";
  EXPECT_EQ(waitingSpares(converter.shelf()).size(), 2u);
}

// A run that finds no ready spare but one still warming waits for it and converts with
// it, rather than starting an engine of its own beside it. The keeper is held once its
// engine is up (both its pipes made), before the warm-up has made the spare ready, and let
// go once the run has claimed the spare.
TEST_F(WarmSpares, ARunThatFindsASpareStillWarmingWaitsForIt) {
  ASSERT_TRUE(firstRunConverts());
  ASSERT_TRUE(eventually([&] { return pipesIn(converter.temp()).size() == 2; }, 60s, 1ms));
  const auto keepers = converter.keepers();
  for (pid_t keeper : keepers) ::kill(keeper, SIGSTOP);
  struct Resume {
    const std::vector<pid_t>& keepers;
    void now() const {
      for (pid_t keeper : keepers) ::kill(keeper, SIGCONT);
    }
    ~Resume() { now(); }
  } resume{keepers};
  std::string warming;
  for (const auto& entry : fs::directory_iterator(converter.shelf())) {
    const auto name = entry.path().filename().string();
    if (name.starts_with("warming-")) warming = name;
  }
  ASSERT_FALSE(warming.empty()) << "no spare warming once its engine was up";
  const auto spareEngines = engines(converter);
  ASSERT_FALSE(spareEngines.empty());
  auto run = converter.start(document("sources/formatting.rtf"), docs.path() / "1.docx", "16");
  ASSERT_TRUE(eventually([&] { return !fs::exists(converter.shelf() / warming); }))
      << "the run did not claim the warming spare";
  resume.now();
  expectConverted(run->wait(), docs.path() / "1.docx", "This is a test of formatting");
  for (pid_t engine : spareEngines) {
    EXPECT_TRUE(eventually([&] { return !running(engine); }, 20s))
        << "the spare's engine did not serve the run (it still runs)";
  }
}

// Two runs at once while one spare waits: both convert, each with an engine of its own.
TEST_F(WarmSpares, TwoRunsStartedTogetherBothConvert) {
  ASSERT_TRUE(firstRunConverts());
  ASSERT_TRUE(awaitSpare(converter).has_value());
  convertTwoAtOnce();
}

// An ending signal to a warm run stops its job as it stops a cold one, and ends the
// spare's engine with it.
TEST_F(WarmSpares, AnEndingSignalToAWarmRunEndsItsClaimedEngine) {
  const auto input = docs.write("big.rtf", bigRtf());
  const auto output = docs.path() / "big.docx";
  ASSERT_TRUE(firstRunConverts());
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    ASSERT_TRUE(awaitSpare(converter).has_value());
    const auto spareEngines = engines(converter);
    ASSERT_FALSE(spareEngines.empty());
    auto run = converter.start(input, output, "16");
    ASSERT_TRUE(eventually([&] { return waitingSpares(converter.shelf()).empty(); }, 20s));
    // Loading: the spare's engine holds the document's copy in its inbox open.
    ASSERT_TRUE(eventually(
        [&] {
          return anyHoldsOpen({spareEngines.begin(), spareEngines.end()}, [](const fs::path& file) {
            return file.filename() == "big.rtf" &&
                   file.parent_path().parent_path().filename() == "inbox";
          });
        },
        20s, 5ms))
        << "the spare never loaded the document";
    ::kill(run->pid(), signal);
    const auto result = run->wait();
    EXPECT_EQ(result.exitStatus, 128 + signal);
    EXPECT_FALSE(converter.jobFileGone());  // the job was not done
    EXPECT_FALSE(fs::exists(output));
    for (pid_t engine : spareEngines) {
      EXPECT_TRUE(eventually([&] { return !running(engine); }, 20s))
          << "the claimed engine outlived the run";
    }
  }
}

// A keeper, a spare's engine or a run killed outright leaves nothing that the next run
// does not take away, and the next run converts.
TEST_F(WarmSpares, AnyProcessKilledOutrightLeavesNothingBehindTheNextRun) {
  for (const std::string victim : {"keeper", "spare engine", "warm run"}) {
    SCOPED_TRACE(victim);
    ASSERT_EQ(
        converter.convert(document("sources/heading.rtf"), docs.path() / "a.docx", "16").exitStatus,
        0);
    ASSERT_TRUE(awaitSpare(converter).has_value());
    if (victim == "keeper") {
      for (pid_t keeper : converter.keepers()) ::kill(keeper, SIGKILL);
      ASSERT_TRUE(eventually([&] { return converter.keepers().empty(); }, 20s));
      ASSERT_TRUE(eventually([&] { return engines(converter).empty(); }, 20s));
    } else if (victim == "spare engine") {
      for (pid_t engine : engines(converter)) ::kill(engine, SIGKILL);
      ASSERT_TRUE(eventually([&] { return engines(converter).empty(); }, 20s));
    } else {
      // Killed once it has claimed the spare, while it converts with it.
      auto run = converter.start(document("sources/footnote.rtf"), docs.path() / "b.pdf", "17");
      EXPECT_TRUE(eventually([&] { return waitingSpares(converter.shelf()).empty(); }, 20s));
      ::kill(run->pid(), SIGKILL);
      (void)run->wait();
    }
    ageWhatTheDeadLeft(converter);
    const auto result =
        converter.convert(document("sources/formatting.rtf"), docs.path() / "c.docx", "16");
    expectConverted(result, docs.path() / "c.docx", "This is a test of formatting");
    ASSERT_TRUE(endKeepers(converter));
    converter.expectNothingLeft();
    EXPECT_TRUE(waitingSpares(converter.shelf()).empty());
  }
}

}  // namespace
}  // namespace qjbconv

// Runs that warm spares serve: what a spare converts, and when a run converts cold instead.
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

#include "e2e/account_line.h"
#include "e2e/converter.h"
#include "e2e/engine_support.h"
#include "e2e/relative_links.h"
#include "e2e/spare_support.h"
#include "e2e/warm_spares.h"
#include "support/compound_file_builder.h"

extern char** environ;

namespace qjbconv {
namespace {

using testing::eventually;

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
        // fields, a picture in a hyperlink; a table; a floating picture.
        std::tuple{document("layout.doc"), "6.pdf", "17", "The first page of the layout"},
        std::tuple{document("tables.doc"), "7.docx", "16", "Lebron James"},
        std::tuple{document("floating_picture.doc"), "8.docx", "16", "flows beside a picture"}}) {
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
      EXPECT_TRUE(eventually([&] { return !running(engine); }, 120s))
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
  EXPECT_EQ(result.standardError, "qjbconv: cannot convert " + input.string() +
                                      ": time limit of 15 s reached (QJBCONV_TIMEOUT)\n");
  EXPECT_GE(took, 15s);
  EXPECT_LT(took, 40s);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(converter.jobFileGone());
  for (pid_t engine : frozen) {
    EXPECT_TRUE(eventually([&] { return !running(engine); }, 120s)) << "the frozen engine runs";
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
// doing: the run saves it with an engine of its own, as when a spare ends while it loads,
// and its account says so.
TEST_F(WarmSpares, ASpareThatEndsWhileItSavesIsReplacedByTheRunsOwnEngine) {
  ASSERT_TRUE(firstRunConverts());
  converter.extraEnvironment.push_back("QJBCONV_VERBOSE=1");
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
      300s, 1ms);  // a loaded machine loads the big document slowly
  ASSERT_TRUE(saving) << "the spare never saved";
  for (pid_t engine : spareEngines) ::kill(engine, SIGKILL);
  const auto result = running->wait();
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  // Nothing but the account: opened warm, saved warm and then with the run's own engine.
  const auto account = accountIn(result.standardError);
  ASSERT_TRUE(account.has_value()) << result.standardError;
  EXPECT_EQ(result.standardError.find('\n'), result.standardError.size() - 1);
  EXPECT_EQ(account->at("path"), "cold");
  EXPECT_EQ(account->at("cold_because"), "spare-ended");
  EXPECT_EQ(stepsIn(*account), "judge claim start open save");
  EXPECT_TRUE(fs::exists(output));
  EXPECT_TRUE(converter.jobFileGone());
}

// A run that finds no ready spare but one still warming waits for it and converts with
// it, rather than starting an engine of its own beside it. The keeper is held once its
// engine is up (both its pipes made), before the warm-up has made the spare ready, and let
// go once the run has claimed the spare.
TEST_F(WarmSpares, ARunThatFindsASpareStillWarmingWaitsForIt) {
  ASSERT_TRUE(firstRunConverts());
  ASSERT_TRUE(eventually([&] { return pipesIn(converter.temp()).size() == 2; }, 180s, 1ms));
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
    EXPECT_TRUE(eventually([&] { return !running(engine); }, 120s))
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
  // Long enough to convert that the run is still at it when signalled, short enough to be
  // judged within the run's warm attempt on a loaded machine, with sanitizers (the whole
  // big document may not be: the run then converts it cold).
  const auto input = docs.write("big.rtf", bigRtf(6000));
  const auto output = docs.path() / "big.docx";
  ASSERT_TRUE(firstRunConverts());
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    ASSERT_TRUE(awaitSpare(converter).has_value());
    const auto spareEngines = engines(converter);
    ASSERT_FALSE(spareEngines.empty());
    auto run = converter.start(input, output, "16");
    ASSERT_TRUE(eventually([&] { return waitingSpares(converter.shelf()).empty(); }, 120s));
    // Converting with the spare: the run has put the document's copy into the spare's
    // inbox (a state that lasts until the spare ends, where the engine's hold on the file
    // while it reads it may be too short to see on a loaded machine).
    ASSERT_TRUE(eventually(
        [&] {
          std::error_code error;
          for (fs::recursive_directory_iterator it(converter.temp(), error), end;
               !error && it != end; it.increment(error)) {
            const auto& file = it->path();
            if (file.filename() == "big.rtf" &&
                file.parent_path().parent_path().filename() == "inbox")
              return true;
          }
          return false;
        },
        120s, 5ms))
        << "the document never reached the spare";
    ::kill(run->pid(), signal);
    const auto result = run->wait();
    EXPECT_EQ(result.exitStatus, 128 + signal);
    EXPECT_FALSE(converter.jobFileGone());  // the job was not done
    EXPECT_FALSE(fs::exists(output));
    for (pid_t engine : spareEngines) {
      EXPECT_TRUE(eventually([&] { return !running(engine); }, 120s))
          << "the claimed engine outlived the run";
    }
  }
}

}  // namespace
}  // namespace qjbconv

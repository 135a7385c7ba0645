// Our own readers of a caller's document run apart, in a box: what the judge answers,
// what a judge that fails means, and what the box lets it do.
#include "engine/process/judge.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/documents/spare_suitability.h"
#include "engine/shelf/sealed_document.h"
#include "support/compound_file_builder.h"
#include "support/temp_folder.h"
#include "support/unix_socket.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::compoundFile;
using testing::CompoundStream;

// The judge asked about `bytes` as a run asks: in the sealed memory file it hands on.
std::optional<bool> askJudgeAbout(const fs::path& program, Question question,
                                  std::string_view bytes, Clock::time_point deadline) {
  const auto sealed = sealedDocument(bytes);
  if (!sealed) return std::nullopt;
  return askJudge(program, question, sealed->get(), deadline);
}

fs::path data(const std::string& name) {
  return fs::path(QJBCONV_SOURCE_DIR) / "tests" / "data" / name;
}

fs::path testProgram(const char* name) {
  return fs::path(QJBCONV_TEST_BIN_DIR) / name;
}

// No child of this process is left, running or unreaped.
void expectNoChildLeft() {
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// Word 97-2003 documents and Office documents encrypted whole, with a directory chained
// deeper than any reader should follow by recursion.
std::string deepDocument(bool encrypted, testing::Chain chain = testing::Chain::kChildren) {
  std::vector<CompoundStream> streams;
  if (encrypted) {
    streams = {{u"EncryptionInfo", testing::agileEncryptionInfo()},
               {u"EncryptedPackage", std::string(8192, '\x5A')},
               {u"\x0006"
                u"DataSpaces",
                std::string(16, '\0')}};
  } else {
    streams = {{u"WordDocument", std::string("\xEC\xA5", 2) + std::string(4094, '\0')}};
  }
  return compoundFile(streams, 60000, chain);
}

TEST(JudgeTest, TheJudgeAnswersEachQuestionAboutADocument) {
  const fs::path judge = QJBCONV_JUDGE;
  const auto deadline = [] { return Clock::now() + 60s; };
  const std::string agile = compoundFile({{u"EncryptionInfo", testing::agileEncryptionInfo()},
                                          {u"EncryptedPackage", std::string(8192, '\x5A')}});
  const struct {
    const char* name;
    std::string document;
    std::optional<bool> suits, encrypted;
  } cases[] = {
      {"an RTF of text", testing::readAll(fs::path(QJBCONV_SOURCE_DIR) / "samples/sample.rtf"),
       true, false},
      {"a DOCX", testing::readAll(data("notes.docx")), true, false},
      {"a DOC", testing::readAll(data("heading.doc")), true, false},
      {"an encrypted DOC", testing::readAll(data("password.doc")), false, true},
      {"a DOCX encrypted whole", testing::readAll(data("password.docx")), false, true},
      {"a DOCX encrypted whole, agile", agile, false, true},
      {"a DOC whose storages nest 60000 deep", deepDocument(false), false, false},
      {"a DOC whose storages are 60000 chained siblings",
       deepDocument(false, testing::Chain::kSiblings), false, false},
      {"an encrypted DOCX whose storages nest 60000 deep", deepDocument(true), false, false},
      {"nothing", "", false, false},
  };
  ASSERT_FALSE(cases[0].document.empty()) << "samples/sample.rtf is missing";
  for (const auto& c : cases) {
    EXPECT_EQ(askJudgeAbout(judge, Question::kSuitsASpare, c.document, deadline()), c.suits)
        << c.name;
    EXPECT_EQ(askJudgeAbout(judge, Question::kSaysItIsPasswordProtected, c.document, deadline()),
              c.encrypted)
        << c.name;
  }
  // A file is judged as its bytes are; what is no regular file is not judged at all.
  testing::TempFolder folder;
  EXPECT_EQ(askJudgeAboutFile(judge, Question::kSaysItIsPasswordProtected, data("password.doc"),
                              deadline()),
            true);
  for (const fs::path& notAFile :
       {folder.path(), folder.path() / "none.doc", fs::path("/dev/zero")})
    EXPECT_EQ(askJudgeAboutFile(judge, Question::kSaysItIsPasswordProtected, notAFile, deadline()),
              std::nullopt)
        << notAFile;
  expectNoChildLeft();
}

// The judge's no to a spare says why, in its own words, for the run's account; a yes, and
// the answer to the other question, say nothing more.
TEST(JudgeTest, AJudgesNoToASpareCarriesItsReasonBack) {
  const fs::path judge = QJBCONV_JUDGE;
  const struct {
    const char* name;
    std::string document;
    std::optional<bool> suits;
    std::string because;
  } cases[] = {
      {"an RTF that includes a picture",
       "{\\rtf1{\\field{\\*\\fldinst INCLUDEPICTURE \"a.png\"}{\\fldrslt x}}}", false,
       kFieldReadsFiles},
      {"an encrypted DOC", testing::readAll(data("password.doc")), false, "it is encrypted"},
      {"plain text", "just text", false, "not a document of its kinds"},
      {"an RTF of text", "{\\rtf1 text\\par}", true, "untouched"},
  };
  for (const auto& c : cases) {
    const auto sealed = sealedDocument(c.document);
    ASSERT_TRUE(sealed) << c.name;
    std::string because = "untouched";
    EXPECT_EQ(askJudge(judge, Question::kSuitsASpare, sealed->get(), Clock::now() + 60s, &because),
              c.suits)
        << c.name;
    EXPECT_EQ(because, c.because) << c.name;
  }
}

// Only a no to a spare carries a reason, only of printable characters, of a bounded length
// and ended by its newline: the judge reads hostile bytes, and what it says is shown.
TEST(JudgeTest, AReasonOutOfShapeIsNoAnswer) {
  const fs::path standIn = testProgram("qjbconv_test_judge_stand_in");
  std::string because;
  ASSERT_EQ(askJudgeAbout(standIn, Question::kSuitsASpare, "fine", Clock::now() + 60s), true)
      << standIn << " does not answer";
  const auto reasonFine = sealedDocument("reason");
  ASSERT_TRUE(reasonFine);
  EXPECT_EQ(
      askJudge(standIn, Question::kSuitsASpare, reasonFine->get(), Clock::now() + 60s, &because),
      false);
  EXPECT_EQ(because, "a reason of its own");
  EXPECT_EQ(
      askJudgeAbout(standIn, Question::kSaysItIsPasswordProtected, "reason", Clock::now() + 60s),
      std::nullopt);
  for (const char* outOfShape : {"control", "long", "unended", "yes-why"}) {
    EXPECT_EQ(askJudgeAbout(standIn, Question::kSuitsASpare, outOfShape, Clock::now() + 60s),
              std::nullopt)
        << outOfShape;
  }
  expectNoChildLeft();
}

// A judge that crashes, is killed, overruns, says nothing or too much, or ends with a
// failure gives no answer; it is reaped, whatever it did.
TEST(JudgeTest, AJudgeThatFailsGivesNoAnswer) {
  const fs::path standIn = testProgram("qjbconv_test_judge_stand_in");
  ASSERT_EQ(askJudgeAbout(standIn, Question::kSuitsASpare, "fine", Clock::now() + 60s), true)
      << standIn << " does not answer";
  for (const char* failing : {"crash", "killed", "silent", "chatty", "status"}) {
    EXPECT_EQ(askJudgeAbout(standIn, Question::kSuitsASpare, failing, Clock::now() + 60s),
              std::nullopt)
        << failing;
    expectNoChildLeft();
  }
  // One that never ends is ended at the deadline.
  EXPECT_EQ(askJudgeAbout(standIn, Question::kSuitsASpare, "overrun", Clock::now() + 300ms),
            std::nullopt);
  expectNoChildLeft();
  EXPECT_EQ(askJudgeAbout("/nonexistent/judge", Question::kSuitsASpare, "x", Clock::now() + 60s),
            std::nullopt);
  EXPECT_EQ(askJudgeAbout(fs::path(), Question::kSuitsASpare, "x", Clock::now() + 60s),
            std::nullopt);
}

// Inside the box nothing outside can be read, made, connected to or started.
TEST(JudgeTest, TheBoxHoldsAReaderToTheBytesItWasHanded) {
  testing::TempFolder folder;
  const fs::path secret = folder.write("secret.txt", "secret");
  const fs::path socketPath = folder.path() / "listening";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  const std::string probe = testProgram("qjbconv_test_box_probe").string();
  char* argv[] = {const_cast<char*>(probe.c_str()), const_cast<char*>(secret.c_str()),
                  const_cast<char*>(folder.path().c_str()), const_cast<char*>(socketPath.c_str()),
                  nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the probe ended by signal " << WTERMSIG(status);
  // Each bit a thing it could do (see box_probe.cc); 100: it could not enter the box.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(folder.path() / "made"));
  ::close(listener);
}

}  // namespace
}  // namespace qjbconv::engine

// A spare's engine is contained as a run's own engine is: documents that a run would never
// give a spare, given to one anyway, read nothing outside the spare's inbox and reach no
// network.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/failure.h"
#include "e2e/converter.h"
#include "e2e/listener.h"
#include "engine/shelf/frames.h"
#include "engine/shelf/handover.h"
#include "engine/shelf/sealed_document.h"
#include "engine/warm/claim.h"
#include "engine/warm/keeper_conversion.h"
#include "support/eventually.h"

extern char** environ;

namespace qjbconv {
namespace {

class SpareContainment : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(QJBCONV_KEEPER)) << "the keeper's program was not built";
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    ::setenv("TMPDIR", temp.path().c_str(), 1);
    ::setenv("QJBCONV_WARM", "60", 1);
    char* argv[] = {const_cast<char*>(QJBCONV_KEEPER), nullptr};
    ASSERT_EQ(::posix_spawn(&keeper_, QJBCONV_KEEPER, nullptr, nullptr, argv, environ), 0);
  }
  void TearDown() override {
    if (keeper_ > 0) {
      ::kill(keeper_, SIGTERM);
      int status = 0;
      ::waitpid(keeper_, &status, 0);
    }
    for (const char* name : {"XDG_CACHE_HOME", "TMPDIR", "QJBCONV_WARM"}) ::unsetenv(name);
  }

  // Claims the next spare the keeper offers, for `document` under `name`.
  static std::optional<engine::WarmStart> claim(const std::string& name,
                                                const std::string& document) {
    std::optional<engine::WarmStart> warm;
    if (!testing::eventually(
            [&] {
              warm = engine::claimSpareForJudged(name, sealed(document),
                                                 std::chrono::steady_clock::now() + 10s);
              return warm.has_value();
            },
            180s, 50ms))  // a loaded machine starts the keeper's engine slowly
      ADD_FAILURE() << "no spare was offered";
    return warm;
  }

  static posix::UniqueFd sealed(const std::string& document) {
    auto memory = engine::sealedDocument(document);
    if (!memory) ADD_FAILURE() << "no sealed memory file could be made";
    return memory ? std::move(*memory) : posix::UniqueFd();
  }

  // Converts the claimed document with its spare into `output`, as a run does (its own
  // place beside the output).
  static void convert(engine::WarmStart warm, const fs::path& output, int code) {
    const fs::path original = output.parent_path() / warm.name;
    engine::KeeperConversion conversion(std::move(warm), original,
                                        std::chrono::steady_clock::time_point::max());
    conversion.open(u"");
    conversion.save(output, code, {});
    conversion.letGo();
  }

  TempFolder cache, temp, docs, elsewhere;
  pid_t keeper_ = -1;
};

std::string includingPictures(const std::vector<fs::path>& pictures) {
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Times;}}\\pard Before ";
  for (const auto& picture : pictures) {
    rtf += "{\\field{\\*\\fldinst INCLUDEPICTURE \"" + picture.string() + "\" \\\\d}{\\fldrslt }}";
  }
  return rtf + " after\\par}";
}

constexpr int kDocx = 16;

TEST_F(SpareContainment, ADocumentReadsNothingOutsideTheSparesInbox) {
  // Secrets of the user's elsewhere, beside the shelf, and in another run's folder beside
  // the spare's own.
  const auto secrets = {elsewhere.write("secret.png", kPng), cache.write("secret.png", kPng),
                        temp.write("qjbconv-other/secret.png", kPng)};
  auto leaking = claim("leaking.rtf", includingPictures(secrets));
  ASSERT_TRUE(leaking.has_value());
  convert(std::move(*leaking), docs.path() / "leaking.docx", kDocx);
  EXPECT_EQ(picturesIn(docs.path() / "leaking.docx"), 0);
  // The fixture: a picture in the spare's own folder is included. Put there once the spare
  // is claimed (in each spare's folder there is: the keeper may prepare the next one
  // meanwhile), and named by the document the run sends its keeper.
  auto kept = claim("kept.rtf", "");
  ASSERT_TRUE(kept.has_value());
  std::vector<fs::path> pictures;
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    if (!entry.path().filename().string().starts_with("qjbconv-scratch-")) continue;
    pictures.push_back(entry.path() / "picture.png");
    std::ofstream(pictures.back(), std::ios::binary) << kPng;
  }
  ASSERT_FALSE(pictures.empty()) << "no spare's folder in " << temp.path();
  kept->document = sealed(includingPictures(pictures));
  convert(std::move(*kept), docs.path() / "kept.docx", kDocx);
  EXPECT_GE(picturesIn(docs.path() / "kept.docx"), 1);
}

// A keeper opens only a document sent sealed under a plain name (the whole table of what it
// refuses is the keeper's unit's test), and one document per spare.
TEST_F(SpareContainment, AKeeperOpensOnlyOneSealedDocumentUnderAPlainName) {
  const auto secret = elsewhere.write("secret.rtf", "{\\rtf1 secret\\par}");
  const posix::UniqueFd onDisk(::open(secret.c_str(), O_RDONLY | O_CLOEXEC));
  struct Case {
    const char* what;
    std::string name;
    bool sealedDocument;
    int number;
  };
  const Case cases[] = {
      {"a way up out of the inbox", "../../x.rtf", true, failures::kBadFileName},
      {"the inbox's folder itself", "..", true, failures::kBadFileName},
      {"a document on disk, unsealed", "plain.rtf", false, failures::kInvalidCall},
  };
  for (const auto& c : cases) {
    auto warm = claim("plain.rtf", "{\\rtf1 plain\\par}");
    ASSERT_TRUE(warm.has_value());
    warm->name = c.name;
    if (!c.sealedDocument) warm->document.reset(::dup(onDisk.get()));
    engine::KeeperConversion conversion(std::move(*warm), secret,
                                        std::chrono::steady_clock::time_point::max());
    try {
      conversion.open(u"");
      ADD_FAILURE() << c.what << " was opened";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), c.number) << c.what;
    }
  }
  // The fixture: its own document opens, once.
  auto warm = claim("plain.rtf", "{\\rtf1 plain\\par}");
  ASSERT_TRUE(warm.has_value());
  engine::KeeperConversion conversion(std::move(*warm), docs.path() / "plain.rtf",
                                      std::chrono::steady_clock::time_point::max());
  conversion.open(u"");
  try {
    conversion.open(u"");
    ADD_FAILURE() << "a second document was opened";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.description(), u"a spare opens one document");
  }
  conversion.save(docs.path() / "plain.docx", kDocx, {});
  EXPECT_TRUE(fs::exists(docs.path() / "plain.docx"));
}

// A save gets the output's staged file; anything else the run sends (nothing, a pipe, a
// file open only for reading) is refused before the engine writes a byte.
TEST_F(SpareContainment, AKeeperSavesOnlyIntoAFileOpenForWriting) {
  auto warm = claim("plain.rtf", "{\\rtf1 plain\\par}");
  ASSERT_TRUE(warm.has_value());
  const int claimed = warm->engine.claim.get();
  const auto ask = [&](const engine::ServedRequest& request, int descriptor) {
    EXPECT_TRUE(engine::sendFrame(claimed, engine::encodeRequest(request), descriptor));
    engine::Frame frame;
    EXPECT_EQ(engine::receiveFrame(claimed, std::chrono::steady_clock::now() + 120s, frame),
              engine::FrameWait::kReceived);
    return engine::decodeAnswer(frame.text);
  };
  engine::ServedRequest open;
  open.name = warm->name;
  open.original = docs.path() / warm->name;
  const auto opened = ask(open, warm->document.get());
  ASSERT_TRUE(opened.has_value());
  ASSERT_FALSE(opened->failure.has_value()) << opened->failure->what();

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const posix::UniqueFd pipeRead(ends[0]), pipeWrite(ends[1]);
  const fs::path existing = docs.write("existing.docx", "");
  const posix::UniqueFd readOnly(::open(existing.c_str(), O_RDONLY | O_CLOEXEC));
  engine::ServedRequest save;
  save.kind = engine::ServedRequest::Kind::kSave;
  save.output = docs.path() / "out.docx";
  save.code = kDocx;
  for (const auto& [what, descriptor] : {std::pair{"nothing", -1},
                                         {"a pipe", pipeWrite.get()},
                                         {"a file to read", readOnly.get()}}) {
    const auto answer = ask(save, descriptor);
    ASSERT_TRUE(answer.has_value() && answer->failure.has_value()) << what;
    EXPECT_EQ(answer->failure->description(), u"a save needs the output's file") << what;
  }
  // The fixture: a file open for writing is written.
  const fs::path written = docs.path() / "written.docx";
  const posix::UniqueFd file(::open(written.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  const auto saved = ask(save, file.get());
  ASSERT_TRUE(saved.has_value());
  EXPECT_FALSE(saved->failure.has_value());
  EXPECT_GT(fs::file_size(written), 0u);
}

TEST_F(SpareContainment, ADocumentReachesNoNetwork) {
  Listener listener;
  ASSERT_TRUE(listener.countsAConnectionFromHere());
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port());
  std::string html = "<html><head><link rel=\"stylesheet\" href=\"" + url +
                     "/style.css\"></head><body><p>Linked words</p>";
  for (int i = 0; i < 10; ++i) html += "<img src=\"" + url + "/" + std::to_string(i) + ".png\">";
  auto warm = claim("linked.html", html + "</body></html>");
  ASSERT_TRUE(warm.has_value());
  convert(std::move(*warm), docs.path() / "linked.docx", kDocx);
  EXPECT_TRUE(fs::exists(docs.path() / "linked.docx"));
  EXPECT_EQ(listener.connections(), 1);  // only the proof's own
}

}  // namespace
}  // namespace qjbconv

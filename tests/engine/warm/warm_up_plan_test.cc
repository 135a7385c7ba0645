#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "engine/shelf/shelf.h"
#include "engine/warm/user_shelf.h"
#include "engine/warm/warm_up.h"
#include "posix/unique_fd.h"
#include "support/temp_folder.h"

namespace qjbconv::engine {
namespace {

// A warm-up's steps in short: "rtf>docx,pdf doc>" for RTF saved as DOCX and PDF, then
// the DOC loaded.
std::string planOf(const std::vector<WarmStep>& steps) {
  std::string plan;
  for (const auto& step : steps) {
    if (!plan.empty()) plan += ' ';
    plan += std::string(step.extension) + '>';
    for (std::size_t i = 0; i < step.outputs.size(); ++i)
      plan += (i ? "," : "") + std::string(step.outputs[i].extension);
  }
  return plan;
}

// The first step, all a spare needs to be ready, saves only in the formats of the user's
// recent saves among those warmed at all; the rest follows, each filter loaded once.
TEST(WarmUpPlanTest, TheFirstStepSavesWhatTheUsersRunsSaved) {
  const struct {
    std::vector<std::int32_t> recent;
    const char* plan;
  } cases[] = {
      // Nothing to go by, or only formats not warmed (RTF, text, HTML): the common jobs.
      {{}, "rtf>docx,pdf,doc docx> doc> docx>odt odt>"},
      {{6, 2, 8}, "rtf>docx,pdf,doc docx> doc> docx>odt odt>"},
      {{16}, "rtf>docx rtf>pdf,doc docx> doc> docx>odt odt>"},
      {{12, 17, 17}, "rtf>docx,pdf rtf>doc docx> doc> docx>odt odt>"},
      {{1}, "rtf>doc rtf>docx,pdf docx> doc> docx>odt odt>"},
      // ODT out, costly the first time, comes first only for a user who saves ODT.
      {{23}, "rtf>odt rtf>docx,pdf,doc docx> doc> odt>"},
      {{0, 16, 17, 23}, "rtf>docx,pdf,doc,odt docx> doc> odt>"},
  };
  for (const auto& c : cases) EXPECT_EQ(planOf(warmUpSteps(c.recent)), c.plan);
}

// The shelf keeps the formats of the latest saves, oldest first, and reads back nothing
// that is not a format code, nor anything from what is not a plain file.
TEST(WarmUpPlanTest, TheShelfRemembersTheLatestSaveFormats) {
  testing::TempFolder temp;
  auto shelf = SpareShelf::open(temp.path() / "spares");
  ASSERT_TRUE(shelf.has_value());
  EXPECT_TRUE(recentSaveFormats(*shelf).empty());
  for (std::int32_t code : {16, 99, -1, 17}) rememberSaveFormat(*shelf, code);
  EXPECT_EQ(recentSaveFormats(*shelf), (std::vector<std::int32_t>{16, 17}));
  for (int i = 0; i < 10; ++i) rememberSaveFormat(*shelf, i % 2 ? 0 : 23);
  EXPECT_EQ(recentSaveFormats(*shelf), (std::vector<std::int32_t>{23, 0, 23, 0, 23, 0, 23, 0}));

  const auto file = shelf->folder() / "recent-saves";
  testing::TempFolder bytes;
  std::filesystem::copy_file(bytes.write("junk", std::string("\x10\xff\x63\x11", 4)), file,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(recentSaveFormats(*shelf), (std::vector<std::int32_t>{16, 17}));
  // A pipe in its place holds nobody up, and nothing is read from it or written to it.
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_TRUE(recentSaveFormats(*shelf).empty());
  rememberSaveFormat(*shelf, 16);
  EXPECT_TRUE(recentSaveFormats(*shelf).empty());
}

// Another process of the user may hold the file of recent saves for as long as it likes
// (here another open file description of it, which flock tells apart as it would another
// process's): neither remembering a format nor reading them waits for it. What is saved
// meanwhile is not remembered; what is held shared may still be read.
TEST(WarmUpPlanTest, AHeldFileOfRecentSavesHoldsNobodyUp) {
  testing::TempFolder temp;
  auto shelf = SpareShelf::open(temp.path() / "spares");
  ASSERT_TRUE(shelf.has_value());
  rememberSaveFormat(*shelf, 16);
  const auto file = shelf->folder() / "recent-saves";
  const struct {
    int lock;
    std::vector<std::int32_t> readMeanwhile;
  } cases[] = {{LOCK_EX, {}}, {LOCK_SH, {16}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lock == LOCK_EX ? "held alone" : "held shared");
    const posix::UniqueFd held(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), c.lock), 0);
    auto meanwhile = std::async(std::launch::async, [&] {
      rememberSaveFormat(*shelf, 17);
      return recentSaveFormats(*shelf);
    });
    // Far above what the calls need: only calls that wait for the lock take it.
    const bool returned = meanwhile.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    ::flock(held.get(), LOCK_UN);  // a call that waits ends now, and the test with it
    ASSERT_TRUE(returned) << "waited for the lock another held";
    EXPECT_EQ(meanwhile.get(), c.readMeanwhile);
    EXPECT_EQ(recentSaveFormats(*shelf), (std::vector<std::int32_t>{16}));
  }
}

}  // namespace
}  // namespace qjbconv::engine

// The shelf's files held by another process of the user: neither a run nor the keeper
// waits for them past its bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e/converter.h"
#include "e2e/spare_support.h"
#include "e2e/warm_spares.h"
#include "posix/unique_fd.h"

namespace qjbconv {
namespace {

using testing::eventually;

// Each lock file of the shelf that can be taken, held with flock through an open file
// description of the test's own, as another process of the user would hold it: the
// kernel tells them apart the same way. A keeper holds its own lock, which is then left.
class HeldShelfFiles {
 public:
  explicit HeldShelfFiles(const fs::path& shelf) {
    for (const char* name : {"keeper.lock", "recent-saves", "runs.lock"}) {
      posix::UniqueFd file(
          ::open((shelf / name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (file && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
        held_.push_back(std::move(file));
        names_.insert(name);
      }
    }
  }
  [[nodiscard]] bool holds(const std::string& name) const { return names_.contains(name); }
  void release() { held_.clear(); }

 private:
  std::vector<posix::UniqueFd> held_;
  std::set<std::string> names_;
};

// Whether the process `pid` (a child of the test) has ended; it is left to be reaped.
bool ended(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// A run's end is awaited within its time limit: one that waited for a held file would
// be kept past it, and is then let go (the files are) so that the test ends.
testing::ProgramResult convertBeside(HeldShelfFiles& held, const Converter& converter,
                                     const fs::path& input, const fs::path& output) {
  const auto run = converter.start(input, output, "16");
  const bool endedInTime = eventually([&] { return ended(run->pid()); }, 100s);
  if (!endedInTime) held.release();
  EXPECT_TRUE(endedInTime) << "the run waited for a file another process held";
  return run->wait();
}

class HeldShelf : public WarmSpares {
 protected:
  void SetUp() override {
    WarmSpares::SetUp();
    // The same time limit for every run and the keeper they start (a spare held to
    // another would not serve them), far above what a run needs.
    converter.extraEnvironment.push_back("QJBCONV_TIMEOUT=120");
  }
};

// Every lock file of the shelf held, and no keeper: the run converts cold, remembers no
// format, and ends as it would with the shelf free.
TEST_F(HeldShelf, ARunConvertsWhileAnotherProcessHoldsEveryLockFile) {
  fs::create_directories(converter.shelf());
  fs::permissions(converter.cache() / "qjbconv", fs::perms::owner_all);
  fs::permissions(converter.shelf(), fs::perms::owner_all);
  HeldShelfFiles held(converter.shelf());
  for (const char* name : {"keeper.lock", "recent-saves", "runs.lock"})
    ASSERT_TRUE(held.holds(name)) << name;
  const auto output = docs.path() / "held.docx";
  expectConverted(convertBeside(held, converter, document("sources/heading.rtf"), output), output,
                  "Heading");
}

// With the file of recent saves held, the keeper still answers claims and prepares spares:
// a run takes one spare of the pool, the keeper prepares its replacement, and the next
// run takes the other spare.
TEST_F(HeldShelf, TheKeeperServesAndPreparesWhileAnotherProcessHoldsTheRecentSaves) {
  converter.extraEnvironment.push_back("QJBCONV_WARM_SPARES=2");
  ASSERT_TRUE(firstRunConverts());
  const auto pool = awaitPool(converter, 2);
  ASSERT_EQ(pool.size(), 2u) << "spares waiting";
  HeldShelfFiles held(converter.shelf());
  ASSERT_TRUE(held.holds("recent-saves"));
  ASSERT_FALSE(held.holds("keeper.lock")) << "no keeper holds the shelf";

  // What each run converted is read back only at the end: a read-back is a run too.
  const auto first = docs.path() / "first.docx";
  const auto firstRun = convertBeside(held, converter, document("sources/heading.rtf"), first);
  EXPECT_EQ(firstRun.exitStatus, 0) << firstRun.standardError;
  const auto left = waitingSpares(converter.shelf());
  ASSERT_EQ(left.size(), 1u) << "the run took no spare of the pool, or more than one";
  const std::string other = *left.begin();
  ASSERT_TRUE(pool.contains(other));
  // Its replacement is offered (warming, then ready): the keeper's loop is not held up.
  EXPECT_TRUE(eventually([&] { return offeredSpares(converter.shelf()) == 2; }))
      << "no spare replaced the one claimed";

  const auto second = docs.path() / "second.docx";
  const auto secondRun = convertBeside(held, converter, document("sources/footnote.rtf"), second);
  EXPECT_EQ(secondRun.exitStatus, 0) << secondRun.standardError;
  EXPECT_FALSE(waitingSpares(converter.shelf()).contains(other)) << "the other spare was not taken";
  held.release();
  expectConverted(firstRun, first, "Heading");
  expectConverted(secondRun, second, "landmark study");
}

// A spare whose inbox another process of the user replaced (here by a plain file) cannot
// take the run's document: that is not the document's doing, and the run converts it cold.
TEST_F(HeldShelf, ASpareThatCannotTakeTheDocumentLeavesItToAColdRun) {
  ASSERT_TRUE(firstRunConverts());
  const auto spare = awaitSpare(converter);
  ASSERT_TRUE(spare.has_value());
  int inboxes = 0;
  for (const auto& folder : fs::directory_iterator(converter.temp())) {
    const auto inbox = folder.path() / "inbox";
    if (!fs::is_directory(inbox)) continue;
    fs::remove_all(inbox);
    std::ofstream(inbox) << "not a folder";
    ++inboxes;
  }
  ASSERT_GT(inboxes, 0) << "no spare's inbox found in " << converter.temp();
  const auto output = docs.path() / "cold.docx";
  const auto result = converter.convert(document("sources/heading.rtf"), output, "16");
  EXPECT_FALSE(waitingSpares(converter.shelf()).contains(*spare)) << "the spare was not claimed";
  expectConverted(result, output, "Heading");
}

}  // namespace
}  // namespace qjbconv

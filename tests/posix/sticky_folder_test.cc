// The sticky folder's rule is named only where it is why a file could not be replaced:
// a sticky folder, a file neither ours nor the folder owner's, and a refusal.
#include "posix/sticky_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/utf8.h"
#include "posix/unique_fd.h"
#include "support/temp_folder.h"

namespace qjbconv::posix {
namespace {

constexpr uid_t kSomebodyElse = 61236, kFolderOwner = 61237;

TEST(StickyFolderTest, TheRuleIsNamedOnlyWhereItIsWhy) {
  const struct {
    const char* what;
    mode_t folderMode;
    uid_t folderOwner, fileOwner;
    int error;
    bool named;
  } cases[] = {
      {"another user's file, renaming refused", 01777, 0, kSomebodyElse, EPERM, true},
      {"another user's file, opening refused", 01777, 0, kSomebodyElse, EACCES, true},
      {"the same, but the folder is not sticky", 0777, 0, kSomebodyElse, EPERM, false},
      {"the folder owner's file", 01777, kFolderOwner, kFolderOwner, EPERM, false},
      {"our own file", 01777, kFolderOwner, ::geteuid(), EACCES, false},
      {"another failure", 01777, 0, kSomebodyElse, ENOSPC, false},
  };
  for (const auto& c : cases) {
    testing::TempFolder folder;
    const auto file = folder.write("out.docx", "theirs");
    ASSERT_EQ(::chown(file.c_str(), c.fileOwner, c.fileOwner), 0) << c.what;
    ASSERT_EQ(::chown(folder.path().c_str(), c.folderOwner, c.folderOwner), 0) << c.what;
    ASSERT_EQ(::chmod(folder.path().c_str(), c.folderMode), 0) << c.what;
    const UniqueFd held(::open(folder.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held) << c.what;
    const auto refusal = stickyFolderRefusal(c.error, held.get(), "out.docx", file.string());
    ASSERT_EQ(refusal.has_value(), c.named) << c.what;
    if (!refusal) continue;
    EXPECT_EQ(refusal->number(), failures::kPathFileAccess);
    EXPECT_EQ(toUtf8(refusal->explanation()),
              file.string() +
                  ": it belongs to another user in a sticky folder, which lets only its owner "
                  "replace it");
  }
  // A file that is not there (gone since) is not said to be anybody's.
  testing::TempFolder folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
  const UniqueFd held(::open(folder.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  EXPECT_FALSE(stickyFolderRefusal(EPERM, held.get(), "gone.docx", "gone.docx").has_value());
}

}  // namespace
}  // namespace qjbconv::posix

#include "posix/private_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_folder.h"

namespace qjbconv::posix {
namespace {

namespace fs = std::filesystem;

class PrivateFolderTest : public ::testing::Test {
 protected:
  bool trusted() const { return holdsOnlyUsersOwn(openFolderItself(folder.path()).get()); }

  testing::TempFolder folder;
};

// What could let somebody else into the folder makes it untrusted, however deep it lies.
TEST_F(PrivateFolderTest, ALinkOrAFolderOthersMayWriteToIsNotTheUsersOwn) {
  fs::create_directories(folder.path() / "a" / "b");
  folder.write("a/b/settings", "x");
  ASSERT_TRUE(trusted());

  fs::create_symlink("/etc", folder.path() / "a" / "b" / "elsewhere");
  EXPECT_FALSE(trusted()) << "a link";
  fs::remove(folder.path() / "a" / "b" / "elsewhere");
  ASSERT_TRUE(trusted());

  fs::permissions(folder.path() / "a" / "b", fs::perms::others_write, fs::perm_options::add);
  EXPECT_FALSE(trusted()) << "a folder others may write to";
}

// Engines and other runs create and remove files in the cache while a run looks at it:
// an entry gone between the listing and the look is no reason to distrust the folder.
TEST_F(PrivateFolderTest, EntriesComingAndGoingMeanwhileKeepItTrusted) {
  fs::create_directories(folder.path() / "profile");
  std::atomic<bool> done = false;
  std::atomic<long> churned = 0;
  std::thread churn([&] {
    std::error_code ignored;
    for (long round = 0; !done; ++round) {
      const auto name = std::to_string(round % 64);
      folder.write("profile/" + name, "lock");
      fs::create_directory(folder.path() / ("run-" + name), ignored);
      folder.write("run-" + name + "/file", "x");
      fs::remove(folder.path() / "profile" / name, ignored);
      fs::remove_all(folder.path() / ("run-" + name), ignored);
      ++churned;
    }
  });
  int distrusted = 0;
  for (int look = 0; look < 2000 || churned < 2000; ++look) distrusted += trusted() ? 0 : 1;
  done = true;
  churn.join();
  EXPECT_EQ(distrusted, 0);
}

// A folder is as safe as what leads to it: one below a folder somebody else owns or may
// write to (not sticky and root's) could be renamed away and replaced.
TEST_F(PrivateFolderTest, AFolderIsTrustedOnlyWithEveryFolderAboveIt) {
  const fs::path parent = folder.path() / "parent", inner = parent / "cache";
  fs::create_directories(inner);
  fs::create_directory_symlink(inner, folder.path() / "link");
  const auto trustedWithAbove = [](const fs::path& path) {
    return isTrustedWithWhatIsAbove(UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY)).get());
  };
  EXPECT_TRUE(trustedWithAbove(inner));
  EXPECT_TRUE(trustedWithAbove(folder.path() / "link"));  // what it leads to counts
  EXPECT_TRUE(trustedWithAbove("/"));
  fs::permissions(parent, fs::perms::all);
  EXPECT_FALSE(trustedWithAbove(inner));
  EXPECT_FALSE(trustedWithAbove(folder.path() / "link"));
  EXPECT_FALSE(trustedWithAbove(parent));  // the folder itself counts too
  if (::getuid() == 0) {
    // Sticky and root's, as /tmp is: nobody may rename another's entry there.
    fs::permissions(parent, fs::perms::all | fs::perms::sticky_bit);
    EXPECT_TRUE(trustedWithAbove(inner));
    // Another user's, even closed to all others.
    fs::permissions(parent, fs::perms::owner_all);
    ASSERT_EQ(::chown(parent.c_str(), 12345, 12345), 0);
    EXPECT_FALSE(trustedWithAbove(inner));
    ASSERT_EQ(::chown(parent.c_str(), 0, 0), 0);
  }
  EXPECT_FALSE(isTrustedWithWhatIsAbove(-1));
}

}  // namespace
}  // namespace qjbconv::posix

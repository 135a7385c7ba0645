// The engine's file rules keep it to the devices of /dev it needs: a stand-in engine, a
// shell under the engine's ruleset, tries each of /dev's kinds of file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/process/engine_process.h"
#include "engine/process/landlock.h"
#include "posix/unique_fd.h"

namespace qjbconv::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One bit of the shell's exit status for each thing it managed.
struct Reach {
  const char* what;
  const char* command;  // "$1" is the user's file in /dev/shm
  bool allowed;
};
const Reach kReaches[] = {
    {"reads a user's file in /dev/shm", "head -c 1 \"$1\" | grep -q .", false},
    {"lists /dev/shm", "ls /dev/shm | grep -q .", false},
    {"makes a file in /dev/shm", "echo x > \"$1.made\"", false},
    {"reads /dev's folder", "ls /dev | grep -q .", false},
    {"writes /dev/null", "echo x > /dev/null", true},
    {"reads /dev/urandom", "head -c 1 /dev/urandom | wc -c | grep -q 1", true},
};

std::string probeScript() {
  std::string script = "s=0\n";
  int bit = 1;
  for (const auto& reach : kReaches) {
    script += "if (" + std::string(reach.command) + ") 2>/dev/null; then s=$((s|" +
              std::to_string(bit) + ")); fi\n";
    bit <<= 1;
  }
  return script + "exit $s\n";
}

TEST(DeviceRulesetTest, TheEngineReachesOnlyTheDevicesItNeeds) {
  ASSERT_TRUE(fs::is_directory("/dev/shm")) << "this test needs /dev/shm";
  const fs::path secret = "/dev/shm/qjbconv-test-" + std::to_string(std::random_device()());
  std::ofstream(secret) << "secret";
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  const std::vector<std::string> arguments{"-c", probeScript(), "probe", secret.string()};

  int everything = 0;
  for (std::size_t i = 0; i < std::size(kReaches); ++i) everything |= 1 << i;
  EngineProcess open("/bin/sh", arguments);
  const auto control = open.waitForExit(10s);
  Containment containment;
  containment.landlockRuleset = makeEngineRuleset({});
  const posix::UniqueFd ruleset(containment.landlockRuleset);
  EngineProcess boxed("/bin/sh", arguments, {}, containment);
  const auto reached = boxed.waitForExit(10s);
  std::error_code ignored;
  fs::remove(secret, ignored);
  fs::remove(secret.string() + ".made", ignored);

  EXPECT_EQ(control, everything) << "the control could not reach them all";
  ASSERT_TRUE(boxed.filesRestricted()) << "this kernel lacks Landlock, which the engine uses";
  ASSERT_TRUE(reached.has_value());
  for (std::size_t i = 0; i < std::size(kReaches); ++i)
    EXPECT_EQ((*reached >> i) & 1, kReaches[i].allowed ? 1 : 0) << kReaches[i].what;
}

}  // namespace
}  // namespace qjbconv::engine

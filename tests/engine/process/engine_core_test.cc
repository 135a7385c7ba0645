// What an engine holds never leaves it as a core file: /bin/sh stands in for the engine.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/process/engine_process.h"

namespace qjbconv::engine {
namespace {

using namespace std::chrono_literals;

TEST(EngineCoreTest, AnEngineWritesNoCoreFileWhateverTheCallerAllows) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &before), 0);
  // The caller allows core files of any size (root may raise its own hard limit).
  const rlimit unbounded{RLIM_INFINITY, RLIM_INFINITY};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &unbounded), 0)
      << "raising the core-file limit for this test needs CAP_SYS_RESOURCE (run as root)";
  // The control: a program the caller starts itself may write one.
  const int controlStatus = std::system("[ \"$(ulimit -c)\" = unlimited ]");
  const std::vector<std::string> none{
      "-c", "[ \"$(ulimit -c)\" = 0 ] && [ \"$(ulimit -H -c)\" = 0 ] || exit 3"};
  EngineProcess engine("/bin/sh", none);
  const auto engineStatus = engine.waitForExit(30s);
  (void)::setrlimit(RLIMIT_CORE, &before);
  EXPECT_EQ(controlStatus, 0) << "the control may write no core file either";
  ASSERT_TRUE(engineStatus.has_value());
  EXPECT_EQ(*engineStatus, 0) << "the engine may write a core file";
}

}  // namespace
}  // namespace qjbconv::engine

// Limits from the environment: a number past its sane maximum means that maximum, so that
// no deadline computed from it overflows.
#include "engine/process/limits.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/time_limit.h"

namespace qjbconv::engine {
namespace {

using Clock = std::chrono::steady_clock;

struct SetEnvironment {
  const char* name;
  SetEnvironment(const char* n, const std::string& value) : name(n) {
    ::setenv(name, value.c_str(), 1);
  }
  ~SetEnvironment() { ::unsetenv(name); }
};

TEST(LimitsTest, NumbersPastTheirMaximumMeanTheMaximum) {
  constexpr std::uint64_t kHuge = UINT64_MAX;
  const struct {
    const char* value;
    std::optional<std::uint64_t> read;  // as a number (kHuge: past any); nothing: the default
  } cases[] = {
      {"300", 300},
      {"86400", 86400},
      {"86401", 86401},
      {"9999999999", 9999999999},
      {"18446744073709551615", kHuge},
      {"18446744073709551616", kHuge},
      {"000000000000000000000000000000000000000000000000000000000000000000000000000007", 7},
      {"99999999999999999999999999999999999999999999999999999999999999999999999999999", kHuge},
      {"0", std::nullopt},
      {"", std::nullopt},
      {"-5", std::nullopt},
      {"12s", std::nullopt},
      {"9999999999x", std::nullopt},
  };
  for (const auto& c : cases) {
    const SetEnvironment timeout("QJBCONV_TIMEOUT", c.value);
    const SetEnvironment memory("QJBCONV_MEMORY_LIMIT", c.value);
    const auto limits = limitsFromEnvironment();
    EXPECT_EQ(static_cast<std::uint64_t>(limits.time.count()),
              c.read ? std::min(*c.read, kLongestSettingSeconds) : 300)
        << c.value;
    if (c.read) {
      EXPECT_EQ(limits.memoryMiB, std::min(*c.read, kLargestMemoryLimitMiB)) << c.value;
    }
    // The deadline a run computes from it lies ahead, however large the number.
    EXPECT_GT(Clock::now() + limits.time, Clock::now()) << c.value;
  }
}

}  // namespace
}  // namespace qjbconv::engine

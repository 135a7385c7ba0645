// Limits from the environment: a number past its sane maximum means that maximum, so that
// no deadline computed from it overflows.
#include "engine/process/limits.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/time_limit.h"
#include "base/utf8.h"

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

// A soft limit of this process for the test's time (its hard one stays).
class SoftLimit {
 public:
  SoftLimit(int resource, rlim_t soft) : resource_(resource) {
    EXPECT_EQ(::getrlimit(resource, &saved_), 0);
    rlimit changed = saved_;
    changed.rlim_cur = soft;
    EXPECT_EQ(::setrlimit(resource, &changed), 0)
        << "cannot set a soft limit of " << soft << " under the hard " << saved_.rlim_max;
  }
  ~SoftLimit() { ::setrlimit(resource_, &saved_); }

 private:
  int resource_;
  rlimit saved_{};
};

// An engine that ended by a signal is reported by the caller's limit it ran into, or ran
// under, as this process holds them (the engine inherited them); any other end as
// unexpected.
TEST(LimitsTest, AnEngineEndedUnderACallersLimitNamesIt) {
  using std::chrono::milliseconds;
  const SoftLimit processorTime(RLIMIT_CPU, 3600);
  const SoftLimit addressSpace(RLIMIT_AS, RLIM_INFINITY);
  const SoftLimit data(RLIMIT_DATA, RLIM_INFINITY);
  const std::u16string timeUp =
      u"the engine was ended by the caller's processor-time limit of 3600 s";
  const std::u16string unexpected = engineEndedFailure().description();
  const struct {
    rlim_t fileSize;
    int status;
    milliseconds used;
    std::u16string said;
  } cases[] = {
      {20000000, 128 + SIGXFSZ, milliseconds(5),
       u"the engine was ended by the caller's file-size limit of 20000000 bytes"},
      {20000000, 128 + SIGXCPU, milliseconds(5), timeUp},
      // Past the hard limit the kernel kills; the engine aborts on SIGXCPU itself.
      {RLIM_INFINITY, 128 + SIGKILL, milliseconds(3600000), timeUp},
      {RLIM_INFINITY, 128 + SIGABRT, milliseconds(3600500), timeUp},
      // A write past the file-size limit makes the engine abort.
      {20000000, 128 + SIGABRT, milliseconds(5),
       u"the engine ended unexpectedly under the caller's file-size limit of 20000000 bytes"},
      {RLIM_INFINITY, 128 + SIGABRT, milliseconds(3599999), unexpected},
      {RLIM_INFINITY, 128 + SIGSEGV, milliseconds(5), unexpected},
      // An exit, not a signal, whatever it used.
      {20000000, 0, milliseconds(3600000), unexpected},
      {20000000, SIGXFSZ, milliseconds(5), unexpected},
  };
  for (const auto& c : cases) {
    const SoftLimit fileSize(RLIMIT_FSIZE, c.fileSize);
    const Failure failure = engineEndedFailure(c.status, c.used);
    EXPECT_EQ(failure.number(), failures::kAutomationError) << c.status;
    EXPECT_EQ(failure.ending(), Failure::Ending::kEngineEnded) << c.status;
    EXPECT_EQ(failure.description(), c.said) << c.status << " after " << c.used.count() << " ms";
  }
}

// Before an engine starts, a caller's limit below what an engine needs is named, with
// what it needs; the limits an engine needs no least of are not looked at.
TEST(LimitsTest, ACallersLimitBelowAnEnginesNeedIsNamed) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const struct {
    int resource;  // the one limit set, to `soft`
    std::uint64_t soft;
    std::u16string said;  // empty: none is too small
  } cases[] = {
      {RLIMIT_NOFILE, posix::kUnlimited, u""},
      {RLIMIT_NOFILE, 24, u"the caller's limit of 24 open files is below the 64 an engine needs"},
      {RLIMIT_NOFILE, 64, u""},
      {RLIMIT_AS, 400 * kMiB,
       u"the caller's limit of 400 MiB of address space is below the 1024 MiB an engine needs"},
      {RLIMIT_AS, 1024 * kMiB, u""},
      {RLIMIT_DATA, 100 * kMiB,
       u"the caller's limit of 100 MiB of data is below the 256 MiB an engine needs"},
      {RLIMIT_NPROC, 10, u"the caller's limit of 10 processes is below the 32 an engine needs"},
      {RLIMIT_NPROC, 0, u"the caller's limit of 0 processes is below the 32 an engine needs"},
      {RLIMIT_FSIZE, 1, u""},
      {RLIMIT_CPU, 1, u""},
  };
  for (const auto& c : cases) {
    posix::BindingLimits limits;
    limits.fill(posix::ResourceBound{});
    for (std::size_t i = 0; i < limits.size(); ++i) {
      if (posix::kBindingResources[i] == c.resource) limits[i].soft = c.soft;
    }
    const auto failure = callersLimitBelowNeeds(limits);
    const std::string told = failure ? toUtf8(failure->cause()) : "";
    ASSERT_EQ(failure.has_value(), !c.said.empty()) << told;
    if (!failure) continue;
    EXPECT_EQ(failure->number(), failures::kCannotCreateObject);
    EXPECT_EQ(failure->ending(), Failure::Ending::kNotStarted);
    EXPECT_EQ(failure->context(), u"cannot start the engine");
    EXPECT_EQ(failure->cause(), c.said) << told;
  }
}

}  // namespace
}  // namespace qjbconv::engine

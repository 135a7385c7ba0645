// The retry of calls a busy word processor rejects. Wine serves the stand-in word
// processor in our own process, where no call is ever rejected, so the decision and the
// filter's registration are tested here, not a rejected call.
#include "host/windows/busy_retry.h"

#include <gtest/gtest.h>

namespace qjbconv::windows {
namespace {

using namespace std::chrono_literals;

TEST(BusyRetryTest, RejectedCallsAreRetriedUntilTheTimeLimit) {
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(retryDelay(now, now + 300s), 250u);
  EXPECT_EQ(retryDelay(now, now + 251ms), 250u);
  // A retry that would start past the limit is not made: the call fails at once.
  EXPECT_EQ(retryDelay(now, now + 250ms), static_cast<DWORD>(-1));
  EXPECT_EQ(retryDelay(now, now), static_cast<DWORD>(-1));
  EXPECT_EQ(retryDelay(now + 1s, now), static_cast<DWORD>(-1));
}

TEST(BusyRetryTest, TheFilterServesWhileItLivesAndTheOneBeforeComesBack) {
  ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
  {
    const BusyRetry outer(std::chrono::steady_clock::now() + 300s);
    ASSERT_TRUE(outer.registered());
    IMessageFilter* outerFilter = nullptr;
    ASSERT_TRUE(SUCCEEDED(::CoRegisterMessageFilter(nullptr, &outerFilter)));
    ASSERT_NE(outerFilter, nullptr);
    IMessageFilter* none = nullptr;
    ::CoRegisterMessageFilter(outerFilter, &none);  // put back
    {
      const BusyRetry inner(std::chrono::steady_clock::now() + 1s);
      EXPECT_TRUE(inner.registered());
    }
    IMessageFilter* current = nullptr;
    ::CoRegisterMessageFilter(outerFilter, &current);
    EXPECT_EQ(current, outerFilter);  // the inner one gave the outer one back
    if (current) current->Release();
    outerFilter->Release();
  }
  ::CoUninitialize();
}

}  // namespace
}  // namespace qjbconv::windows

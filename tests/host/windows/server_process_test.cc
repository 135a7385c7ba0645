#include "host/windows/server_process.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qjbconv::windows {
namespace {

using Clock = std::chrono::steady_clock;

// The window a test makes, of a class of its own.
class OwnWindow {
 public:
  explicit OwnWindow(const std::wstring& title) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    ::RegisterClassW(&windowClass);
    window_ = ::CreateWindowW(kClass, title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                              nullptr, windowClass.hInstance, nullptr);
  }
  ~OwnWindow() {
    if (window_) ::DestroyWindow(window_);
  }
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;
  [[nodiscard]] HWND handle() const { return window_; }

  static constexpr wchar_t kClass[] = L"QjbconvServerProcessTest";

 private:
  HWND window_ = nullptr;
};

TEST(ServerProcessTest, TitlesAreUniqueAndNameThisProcess) {
  const std::wstring first = uniqueWindowTitle();
  ::Sleep(20);
  const std::wstring second = uniqueWindowTitle();
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind(L"qjbconv-" + std::to_wstring(::GetCurrentProcessId()) + L"-", 0), 0u);
}

// A server whose window is this process's own is served in process: nothing is tied, and
// ending or awaiting the server then touches no process.
TEST(ServerProcessTest, AWindowOfThisProcessIsNeverTied) {
  const std::wstring title = uniqueWindowTitle();
  OwnWindow window(title);
  ASSERT_NE(window.handle(), nullptr) << "no window could be made: " << ::GetLastError();
  ServerProcess server;
  EXPECT_FALSE(server.tie(OwnWindow::kClass, title, Clock::now() + std::chrono::seconds(2)));
  EXPECT_FALSE(server.tied());
  server.end();
  server.awaitEnd(Clock::now());
  EXPECT_TRUE(::IsWindow(window.handle())) << "this process's window is still there";
}

// A title that no window has is looked for until the deadline, no longer.
TEST(ServerProcessTest, AWindowThatNeverShowsIsLookedForUntilTheDeadlineOnly) {
  ServerProcess server;
  const auto start = Clock::now();
  EXPECT_FALSE(server.tie(OwnWindow::kClass, uniqueWindowTitle() + L"-nobody",
                          start + std::chrono::milliseconds(300)));
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_FALSE(server.tied());
}

}  // namespace
}  // namespace qjbconv::windows

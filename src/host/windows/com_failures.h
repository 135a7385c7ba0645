#pragma once

#include <windows.h>
// windows.h first: the COM headers build on it.
#include <oleauto.h>

namespace qjbconv::windows {

// Releases everything an EXCEPINFO may hold.
struct ExceptionInfo {
  EXCEPINFO info{};
  ExceptionInfo() = default;
  ~ExceptionInfo();
  ExceptionInfo(const ExceptionInfo&) = delete;
  ExceptionInfo& operator=(const ExceptionInfo&) = delete;
};

// The failure a call that failed with `result` reports: the runtime number COM's error
// stands for, and for the server's own exception its words (Word's wrong password as
// "the document is password-protected").
[[noreturn]] void failFor(HRESULT result, ExceptionInfo& exception);

// Whether a call failed because the server's process is gone (it ended, or was ended).
[[nodiscard]] bool serverGone(HRESULT result);

}  // namespace qjbconv::windows

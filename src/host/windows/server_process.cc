#include "host/windows/server_process.h"

#include <thread>

namespace qjbconv::windows {

ServerProcess::ServerProcess() : job_(::CreateJobObjectW(nullptr, nullptr)) {
  if (!job_) return;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    ::CloseHandle(job_);
    job_ = nullptr;
  }
}

ServerProcess::~ServerProcess() {
  if (process_) ::CloseHandle(process_);
  if (job_) ::CloseHandle(job_);  // ends what is still in the job
}

bool ServerProcess::tie(const wchar_t* windowClass, const std::wstring& title,
                        std::chrono::steady_clock::time_point deadline) {
  if (!job_ || tied()) return false;
  HWND window = nullptr;
  for (;;) {
    window = ::FindWindowW(windowClass, title.c_str());
    if (window || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!window) return false;
  DWORD id = 0;
  ::GetWindowThreadProcessId(window, &id);
  if (id == 0 || id == ::GetCurrentProcessId()) return false;
  HANDLE process = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
  if (!process) return false;
  if (!::AssignProcessToJobObject(job_, process)) {
    ::CloseHandle(process);
    return false;
  }
  std::lock_guard lock(mutex_);
  process_ = process;
  return true;
}

bool ServerProcess::tied() const {
  std::lock_guard lock(mutex_);
  return process_ != nullptr;
}

void ServerProcess::end() {
  if (tied()) ::TerminateJobObject(job_, 1);
}

void ServerProcess::awaitEnd(std::chrono::steady_clock::time_point deadline) {
  HANDLE process = nullptr;
  {
    std::lock_guard lock(mutex_);
    process = process_;
  }
  if (!process) return;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  const DWORD wait = left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
  if (::WaitForSingleObject(process, wait) != WAIT_OBJECT_0) end();
}

std::wstring uniqueWindowTitle() {
  return L"qjbconv-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(::GetTickCount64());
}

}  // namespace qjbconv::windows

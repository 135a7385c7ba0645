#pragma once

#include <windows.h>
// windows.h first: the COM headers build on it.
#include <objbase.h>

#include <chrono>

namespace qjbconv::windows {

// How long to wait before a call the server rejected is tried again, in milliseconds, or
// -1 to give it up: a busy word processor rejects calls (RPC_E_CALL_REJECTED, or asks to
// retry later) while it is occupied, so both kinds are retried until `deadline`, the end
// of the time the conversion may take.
[[nodiscard]] DWORD retryDelay(std::chrono::steady_clock::time_point now,
                               std::chrono::steady_clock::time_point deadline);

// The COM message filter that applies `retryDelay` to every call of this thread, registered
// for the life of the object.
class BusyRetry {
 public:
  explicit BusyRetry(std::chrono::steady_clock::time_point deadline);
  ~BusyRetry();
  BusyRetry(const BusyRetry&) = delete;
  BusyRetry& operator=(const BusyRetry&) = delete;

  [[nodiscard]] bool registered() const { return registered_; }

 private:
  class Filter;
  Filter* filter_;
  IMessageFilter* previous_ = nullptr;
  bool registered_ = false;
};

}  // namespace qjbconv::windows

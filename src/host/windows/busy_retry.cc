#include "host/windows/busy_retry.h"

namespace qjbconv::windows {

namespace {

constexpr DWORD kRetryAfterMs = 250;
constexpr DWORD kGiveUp = static_cast<DWORD>(-1);

}  // namespace

DWORD retryDelay(std::chrono::steady_clock::time_point now,
                 std::chrono::steady_clock::time_point deadline) {
  if (now + std::chrono::milliseconds(kRetryAfterMs) >= deadline) return kGiveUp;
  return kRetryAfterMs;
}

class BusyRetry::Filter final : public IMessageFilter {
 public:
  explicit Filter(std::chrono::steady_clock::time_point deadline) : deadline_(deadline) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IMessageFilter) {
      *object = static_cast<IMessageFilter*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(::InterlockedIncrement(&references_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = ::InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // Calls into this process are served as COM serves them without a filter.
  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
    return SERVERCALL_ISHANDLED;
  }
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override {
    return retryDelay(std::chrono::steady_clock::now(), deadline_);
  }
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override {
    return PENDINGMSG_WAITDEFPROCESS;
  }

 private:
  LONG references_ = 1;
  std::chrono::steady_clock::time_point deadline_;
};

BusyRetry::BusyRetry(std::chrono::steady_clock::time_point deadline)
    : filter_(new Filter(deadline)) {
  registered_ = SUCCEEDED(::CoRegisterMessageFilter(filter_, &previous_));
}

BusyRetry::~BusyRetry() {
  if (registered_) {
    IMessageFilter* ours = nullptr;
    ::CoRegisterMessageFilter(previous_, &ours);
    if (ours) ours->Release();
  }
  if (previous_) previous_->Release();
  filter_->Release();
}

}  // namespace qjbconv::windows

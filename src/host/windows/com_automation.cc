#include "host/windows/com_automation.h"

#include <windows.h>
// windows.h first: the COM headers build on it.
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/run_account.h"
#include "base/time_limit.h"
#include "base/utf8.h"
#include "host/windows/com_failures.h"
#include "host/windows/com_values.h"
#include "host/windows/wide.h"

namespace qjbconv::windows {
namespace {

// One server object, reached through the COM thread: each call is made there and waited
// for until the conversion's deadline. Once a call has outlived it the server is
// abandoned: "Close" and "Quit" are answered as done (nothing of the server is left to
// close), every other member fails with the time limit's reason. A server whose process
// has gone is answered the same way, and the call that found it gone fails with that
// reason.
class ComObject : public AutomationObject, public std::enable_shared_from_this<ComObject> {
 public:
  ComObject(std::shared_ptr<ComThread> thread, std::shared_ptr<ServerProcess> server,
            IDispatch* dispatch)  // takes a reference
      : thread_(std::move(thread)), server_(std::move(server)), dispatch_(dispatch) {}
  ~ComObject() override {
    if (dispatch_) thread_->post([dispatch = dispatch_] { dispatch->Release(); });
  }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  Variant get(const std::u16string& member) override {
    Variant value = onComThread(member, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, false);
    if (member == u"Version" && value.kind() == Variant::Kind::kText)
      runAccount().engine("Microsoft Word " + toUtf8(value.toText()));
    return value;
  }
  void put(const std::u16string& member, const Variant& value) override {
    onComThread(member, DISPATCH_PROPERTYPUT, {value}, true);
  }
  Variant call(const std::u16string& member, const std::vector<Variant>& arguments) override {
    // The conversion's steps, for the run's account, by the members that make them.
    std::optional<RunAccount::Timing> timing;
    if (member == u"Open") timing.emplace(runAccount(), RunStep::kOpen);
    if (member == u"SaveAs2") timing.emplace(runAccount(), RunStep::kSave);
    return onComThread(member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments, false);
  }

 private:
  Variant onComThread(const std::u16string& member, WORD flags, const std::vector<Variant>& values,
                      bool put) {
    if ((thread_->stuck() || server_->gone()) && (member == u"Close" || member == u"Quit"))
      return {};
    // The task owns what it uses: a call that outlives the deadline may still end later.
    auto result = std::make_shared<Variant>();
    thread_->run([self = shared_from_this(), member, flags, values, put, result] {
      *result = self->invoke(member, flags, values, put);
    });
    if (member == u"Quit") server_->noteQuitAsked();
    return *result;
  }

  DISPID idOf(const std::u16string& member) {
    std::wstring name = wide(member);
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT result = dispatch_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (serverGone(result)) failServerGone();
    if (FAILED(result)) throw Failure(failures::kMemberNotSupported);
    return id;
  }

  Variant invoke(const std::u16string& member, WORD flags, const std::vector<Variant>& values,
                 bool put) {
    const DISPID id = idOf(member);
    Arguments arguments(values);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{arguments.data(), put ? &named : nullptr, arguments.count(),
                          put ? 1u : 0u};
    VARIANT result;
    ::VariantInit(&result);
    ExceptionInfo exception;
    UINT badArgument = 0;
    const HRESULT outcome =
        dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                          put ? nullptr : &result, &exception.info, &badArgument);
    if (FAILED(outcome)) {
      ::VariantClear(&result);
      // A word processor may end on "Quit" before its answer reaches us: that is the end
      // asked for, not an unexpected one (the document was saved and closed before it).
      if (serverGone(outcome) && member == u"Quit") {
        server_->noteGone();
        return {};
      }
      if (serverGone(outcome)) failServerGone();
      failFor(outcome, exception);
    }
    Variant value = fromVariant(result, [this](IDispatch* dispatch) {
      return Variant::object(std::make_shared<ComObject>(thread_, server_, dispatch));
    });
    ::VariantClear(&result);
    return value;
  }

  [[noreturn]] void failServerGone() {
    server_->noteGone();
    throw Failure(failures::kAutomationError, u"the word processor ended unexpectedly");
  }

  std::shared_ptr<ComThread> thread_;
  std::shared_ptr<ServerProcess> server_;
  IDispatch* dispatch_;
};

// Sets the text property `member` of `object`; false when the server has no such property
// or refuses the value.
bool putText(IDispatch* object, const wchar_t* member, const std::wstring& value) {
  std::wstring name = member;
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
  VARIANT text;
  ::VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = ::SysAllocString(value.c_str());
  if (!text.bstrVal) return false;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS parameters{&text, &named, 1, 1};
  const HRESULT outcome = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT,
                                         &parameters, nullptr, nullptr, nullptr);
  ::VariantClear(&text);
  return SUCCEEDED(outcome);
}

// Word's main window, present while it runs, shown or not.
constexpr wchar_t kWordWindowClass[] = L"OpusApp";

// How long a word processor that was asked to quit is given to end before the run ends it.
constexpr std::chrono::seconds kQuitGrace{10};

}  // namespace

ComAutomation::ComAutomation()
    : thread_(std::make_shared<ComThread>()), server_(std::make_shared<ServerProcess>()) {
  // A call that outlives the deadline is a word processor that will not answer: it is
  // ended, which also ends the call.
  thread_->onStuck([server = server_] { server->end(); });
}

ComAutomation::~ComAutomation() {
  letServerEnd();
}

void ComAutomation::letServerEnd() {
  if (!server_->quitAsked()) {
    server_->end();
    return;
  }
  auto until = std::chrono::steady_clock::now() + kQuitGrace;
  if (const auto deadline = thread_->deadline()) until = std::min(until, *deadline);
  server_->awaitEnd(until);
}

// The clock of the conversion starts with the word processor's start, which it bounds too.
std::shared_ptr<AutomationObject> ComAutomation::createObject(const std::u16string& programId) {
  thread_->startClock(conversionTimeLimit());
  runAccount().cold(ColdBecause::kNoSpares);
  const auto timing = runAccount().time(RunStep::kStart);
  // The task owns what it writes: a start that outlives the deadline may still end later.
  const auto dispatch = std::make_shared<IDispatch*>(nullptr);
  const bool word = programId == u"Word.Application";
  thread_->run([id = wide(programId), dispatch, word, server = server_,
                deadline = *thread_->deadline()] {
    CLSID classId;
    if (FAILED(::CLSIDFromProgID(id.c_str(), &classId)))
      throw Failure(failures::kCannotCreateObject);
    IDispatch* created = nullptr;
    if (FAILED(::CoCreateInstance(classId, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                  reinterpret_cast<void**>(&created))) ||
        !created) {
      throw Failure(failures::kCannotCreateObject);
    }
    *dispatch = created;
    // Its process is found by a window title of ours, and tied to the run.
    const std::wstring title = uniqueWindowTitle();
    if (word && putText(created, L"Caption", title)) {
      server->tie(kWordWindowClass, title,
                  std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    }
  });
  return std::make_shared<ComObject>(thread_, server_, *dispatch);
}

}  // namespace qjbconv::windows

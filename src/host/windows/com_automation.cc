#include "host/windows/com_automation.h"

#include <windows.h>
// windows.h first: the COM headers build on it.
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/time_limit.h"
#include "host/windows/wide.h"
#include "platform/word_object_model.h"

namespace qjbconv::windows {
namespace {

std::u16string fromBstr(BSTR text) {
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text), ::SysStringLen(text))
              : std::u16string();
}

// Releases everything an EXCEPINFO may hold.
struct ExceptionInfo {
  EXCEPINFO info{};
  ~ExceptionInfo() {
    ::SysFreeString(info.bstrSource);
    ::SysFreeString(info.bstrDescription);
    ::SysFreeString(info.bstrHelpFile);
  }
};

// Word's error for a document whose password was not given or is wrong.
constexpr int kWordWrongPassword = 5408;

[[noreturn]] void failFor(HRESULT result, ExceptionInfo& exception) {
  switch (result) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
      throw Failure(failures::kMemberNotSupported);
    case DISP_E_TYPEMISMATCH:
      throw Failure(failures::kTypeMismatch);
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTOPTIONAL:
    case DISP_E_BADVARTYPE:
      throw Failure(failures::kInvalidCall);
    case E_OUTOFMEMORY:
      throw Failure(failures::kOutOfMemory);
    case DISP_E_EXCEPTION: {
      if (exception.info.pfnDeferredFillIn) exception.info.pfnDeferredFillIn(&exception.info);
      // Word's own error number rides in the low word of the code (or in wCode).
      const int wordError = exception.info.wCode != 0 ? exception.info.wCode
                            : HRESULT_FACILITY(exception.info.scode) == FACILITY_CONTROL
                                ? HRESULT_CODE(exception.info.scode)
                                : 0;
      if (wordError == kWordWrongPassword)
        throw Failure(failures::kAutomationError, kPasswordProtected);
      std::u16string text = standardDescription(failures::kAutomationError);
      const std::u16string detail = fromBstr(exception.info.bstrDescription);
      if (!detail.empty()) text += u": " + detail;
      throw Failure(failures::kAutomationError, text);
    }
    default:
      throw Failure(failures::kAutomationError);
  }
}

// Whether a call failed because the server's process is gone (it ended, or was ended).
bool serverGone(HRESULT result) {
  switch (result) {
    case RPC_E_DISCONNECTED:
    case RPC_E_SERVER_DIED:
    case RPC_E_SERVER_DIED_DNE:
    case CO_E_OBJNOTCONNECTED:
    case HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE):
    case HRESULT_FROM_WIN32(RPC_S_CALL_FAILED):
    case HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE):
      return true;
    default:
      return false;
  }
}

// Arguments in the layout IDispatch::Invoke wants: last argument first. A value passed
// by reference points into storage owned here.
class Arguments {
 public:
  explicit Arguments(const std::vector<Variant>& values)
      : storage_(values.size()), passed_(values.size()) {
    for (auto& stored : storage_) ::VariantInit(&stored);
    try {
      fill(values);
    } catch (...) {
      clear();  // the strings made so far
      throw;
    }
  }
  ~Arguments() { clear(); }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  VARIANT* data() { return passed_.empty() ? nullptr : passed_.data(); }
  UINT count() const { return static_cast<UINT>(passed_.size()); }

 private:
  void fill(const std::vector<Variant>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      VARIANT& stored = storage_[i];
      const Variant& value = values[i];
      switch (value.kind()) {
        case Variant::Kind::kEmpty:
          stored.vt = VT_EMPTY;
          break;
        case Variant::Kind::kNull:
          stored.vt = VT_NULL;
          break;
        case Variant::Kind::kBoolean:
          stored.vt = VT_BOOL;
          stored.boolVal = value.asBoolean() ? VARIANT_TRUE : VARIANT_FALSE;
          break;
        case Variant::Kind::kInteger16:
          stored.vt = VT_I2;
          stored.iVal = value.asInteger16();
          break;
        case Variant::Kind::kInteger32:
          stored.vt = VT_I4;
          stored.lVal = value.asInteger32();
          break;
        case Variant::Kind::kDouble:
          stored.vt = VT_R8;
          stored.dblVal = value.asDouble();
          break;
        case Variant::Kind::kText: {
          const auto& text = value.asText();
          stored.vt = VT_BSTR;
          stored.bstrVal = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                               static_cast<UINT>(text.size()));
          if (!stored.bstrVal) throw Failure(failures::kOutOfMemory);
          break;
        }
        case Variant::Kind::kObject:
          throw Failure(failures::kTypeMismatch);
        case Variant::Kind::kMissing:
          stored.vt = VT_ERROR;
          stored.scode = DISP_E_PARAMNOTFOUND;
          break;
      }
      VARIANT& arg = passed_[values.size() - 1 - i];
      ::VariantInit(&arg);
      if (value.byReference() && stored.vt != VT_EMPTY && stored.vt != VT_NULL &&
          stored.vt != VT_ERROR) {
        arg.vt = static_cast<VARTYPE>(VT_BYREF | stored.vt);
        switch (stored.vt) {
          case VT_BOOL:
            arg.pboolVal = &stored.boolVal;
            break;
          case VT_I2:
            arg.piVal = &stored.iVal;
            break;
          case VT_I4:
            arg.plVal = &stored.lVal;
            break;
          case VT_R8:
            arg.pdblVal = &stored.dblVal;
            break;
          case VT_BSTR:
            arg.pbstrVal = &stored.bstrVal;
            break;
          default:
            break;
        }
      } else {
        arg = stored;  // a shallow copy: storage_ keeps ownership
      }
    }
  }

  void clear() {
    for (auto& stored : storage_) ::VariantClear(&stored);
  }

  std::vector<VARIANT> storage_;
  std::vector<VARIANT> passed_;
};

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
    return onComThread(member, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, false);
  }
  void put(const std::u16string& member, const Variant& value) override {
    onComThread(member, DISPATCH_PROPERTYPUT, {value}, true);
  }
  Variant call(const std::u16string& member, const std::vector<Variant>& arguments) override {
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
    Variant value = fromVariant(result);
    ::VariantClear(&result);
    return value;
  }

  [[noreturn]] void failServerGone() {
    server_->noteGone();
    throw Failure(failures::kAutomationError, u"the word processor ended unexpectedly");
  }

  Variant fromVariant(VARIANT& value) {
    switch (value.vt) {
      case VT_EMPTY:
        return {};
      case VT_NULL:
        return Variant::null();
      case VT_BOOL:
        return Variant::boolean(value.boolVal != VARIANT_FALSE);
      case VT_I2:
        return Variant::integer16(value.iVal);
      case VT_I4:
        return Variant::integer32(value.lVal);
      case VT_R4:
        return Variant::number(value.fltVal);
      case VT_R8:
        return Variant::number(value.dblVal);
      case VT_BSTR:
        return Variant::text(fromBstr(value.bstrVal));
      case VT_DISPATCH:
        if (!value.pdispVal) return Variant::null();
        value.pdispVal->AddRef();
        return Variant::object(std::make_shared<ComObject>(thread_, server_, value.pdispVal));
      case VT_UNKNOWN: {
        IDispatch* dispatch = nullptr;
        if (value.punkVal && SUCCEEDED(value.punkVal->QueryInterface(
                                 IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
          return Variant::object(std::make_shared<ComObject>(thread_, server_, dispatch));
        }
        throw Failure(failures::kTypeMismatch);
      }
      default: {
        // Anything else that has a text form (dates, currency ...) comes across as text.
        VARIANT text;
        ::VariantInit(&text);
        if (FAILED(::VariantChangeType(&text, &value, 0, VT_BSTR)))
          throw Failure(failures::kTypeMismatch);
        Variant converted = Variant::text(fromBstr(text.bstrVal));
        ::VariantClear(&text);
        return converted;
      }
    }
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

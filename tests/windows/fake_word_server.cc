// A small automation server that stands in for "Word.Application" in tests under wine: a
// program of its own that COM starts, as Word is, with a hidden main window of Word's
// class whose title is its "Caption". It records every member call with the exact variant
// types it received (and each name it does not know), writes a file on "SaveAs2" and
// "ExportAsFixedFormat", ends on "Quit" or when its application
// object is released, and is scripted through its environment:
//   QJBCONV_FAKE_WORD_LOG      file that receives one line per call
//   QJBCONV_FAKE_WORD_FAIL     a member name that fails (DISP_E_EXCEPTION)
//   QJBCONV_FAKE_WORD_VERSION  what "Version" reports (default "16.0")
//   QJBCONV_FAKE_WORD_PROTECTED  non-empty: "Open" acts as on a password-protected document
//   QJBCONV_FAKE_WORD_HANG     a member name that never returns, as a hung Word's
//   QJBCONV_FAKE_WORD_DIE      a member name in which the server's process ends
//   QJBCONV_FAKE_WORD_REJECT   how many calls are rejected as by a busy Word before any
//                              is served
#include <windows.h>
// windows.h first: the COM headers build on it.
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// {6E0D5F52-8A1B-4C7E-9B1F-3D2A7C4E5B61}
const CLSID kFakeWordClsid = {
    0x6e0d5f52, 0x8a1b, 0x4c7e, {0x9b, 0x1f, 0x3d, 0x2a, 0x7c, 0x4e, 0x5b, 0x61}};

LONG liveObjects = 0;
LONG objectsMade = 0;
DWORD serverThread = 0;
HWND mainWindow = nullptr;

// Word ends when it is told to quit, or when nobody holds its application any more.
void endServer() {
  ::PostThreadMessageW(serverThread, WM_QUIT, 0, 0);
}

std::string environment(const char* name) {
  char buffer[4096];
  const DWORD length = ::GetEnvironmentVariableA(name, buffer, sizeof buffer);
  return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

std::string utf8(const wchar_t* text, UINT length) {
  if (!text || length == 0) return {};
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), bytes, nullptr,
                        nullptr);
  return out;
}

void record(const std::string& line) {
  const std::string path = environment("QJBCONV_FAKE_WORD_LOG");
  if (path.empty()) return;
  if (FILE* log = std::fopen(path.c_str(), "ab")) {
    std::fprintf(log, "%s\n", line.c_str());
    std::fclose(log);
  }
}

const char* typeName(VARTYPE type) {
  switch (type & VT_TYPEMASK) {
    case VT_EMPTY:
      return "VT_EMPTY";
    case VT_NULL:
      return "VT_NULL";
    case VT_I2:
      return "VT_I2";
    case VT_I4:
      return "VT_I4";
    case VT_R8:
      return "VT_R8";
    case VT_BSTR:
      return "VT_BSTR";
    case VT_BOOL:
      return "VT_BOOL";
    case VT_DISPATCH:
      return "VT_DISPATCH";
    case VT_ERROR:
      return "VT_ERROR";
    default:
      return "VT_OTHER";
  }
}

// "VT_BYREF|VT_BSTR:C:\in.rtf", "VT_BOOL:0", "VT_I2:0" ...
std::string describe(const VARIANT& v) {
  const bool byRef = (v.vt & VT_BYREF) != 0;
  std::string out = std::string(byRef ? "VT_BYREF|" : "") + typeName(v.vt) + ":";
  switch (v.vt & VT_TYPEMASK) {
    case VT_I2:
      return out + std::to_string(byRef ? *v.piVal : v.iVal);
    case VT_I4:
      return out + std::to_string(byRef ? *v.plVal : v.lVal);
    case VT_BOOL:
      return out + std::to_string(byRef ? *v.pboolVal : v.boolVal);
    case VT_BSTR: {
      const BSTR text = byRef ? *v.pbstrVal : v.bstrVal;
      return out + utf8(text, ::SysStringLen(text));
    }
    case VT_ERROR:  // an argument left out: DISP_E_PARAMNOTFOUND
      return out + (v.scode == DISP_E_PARAMNOTFOUND ? "missing" : std::to_string(v.scode));
    default:
      return out;
  }
}

const wchar_t* const kMembers[] = {L"Visible",
                                   L"DisplayAlerts",
                                   L"Version",
                                   L"Documents",
                                   L"Open",
                                   L"SaveAs2",
                                   L"Close",
                                   L"Quit",
                                   L"AutomationSecurity",
                                   L"Caption",
                                   L"ExportAsFixedFormat"};

class FakeObject : public IDispatch {
 public:
  explicit FakeObject(std::string name) : name_(std::move(name)) {
    ::InterlockedIncrement(&liveObjects);
    ::InterlockedIncrement(&objectsMade);
  }
  virtual ~FakeObject() {
    if (::InterlockedDecrement(&liveObjects) == 0) endServer();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(::InterlockedIncrement(&refs_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = ::InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    HRESULT result = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      for (DISPID m = 0; m < static_cast<DISPID>(sizeof kMembers / sizeof kMembers[0]); ++m) {
        if (::lstrcmpiW(names[i], kMembers[m]) == 0) ids[i] = m + 1;
      }
      if (ids[i] == DISPID_UNKNOWN) {
        record(name_ + "." + utf8(names[i], static_cast<UINT>(::lstrlenW(names[i]))) + " unknown");
        result = DISP_E_UNKNOWNNAME;
      }
    }
    return result;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT*) override {
    if (id < 1 || id > static_cast<DISPID>(sizeof kMembers / sizeof kMembers[0]))
      return DISP_E_MEMBERNOTFOUND;
    const std::wstring member = kMembers[id - 1];
    const std::string memberName = utf8(member.c_str(), static_cast<UINT>(member.size()));
    const bool put = (flags & DISPATCH_PROPERTYPUT) != 0;
    std::string line =
        name_ + "." + memberName + (put ? " put" : " call") + " flags=" + std::to_string(flags);
    if (params->cNamedArgs == 1 && params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT)
      line += " named=PROPERTYPUT";
    line += " (";
    // rgvarg holds the arguments last first.
    for (UINT i = 0; i < params->cArgs; ++i) {
      line += (i ? ", " : "") + describe(params->rgvarg[params->cArgs - 1 - i]);
    }
    record(line + ")");

    if (environment("QJBCONV_FAKE_WORD_DIE") == memberName) {
      record(name_ + "." + memberName + " dies");
      ::ExitProcess(3);
    }
    if (environment("QJBCONV_FAKE_WORD_HANG") == memberName) {
      record(name_ + "." + memberName + " hangs");
      ::Sleep(INFINITE);
    }
    if (environment("QJBCONV_FAKE_WORD_FAIL") == memberName) {
      if (exception) {
        *exception = EXCEPINFO{};
        exception->scode = E_FAIL;
        exception->bstrDescription = ::SysAllocString(L"scripted failure");
      }
      return DISP_E_EXCEPTION;
    }
    // A document protected by a password, as Word treats one: without a password argument
    // Word shows a dialog that nobody sees and the call does not return (here: not for a
    // minute); with a wrong one it fails with its error 5408.
    if (memberName == "Open" && !environment("QJBCONV_FAKE_WORD_PROTECTED").empty()) {
      const VARIANT* password = params->cArgs >= 5 ? &params->rgvarg[params->cArgs - 5] : nullptr;
      if (!password || (password->vt & VT_TYPEMASK) != VT_BSTR) {
        record("documents.Open waits for a password nobody types");
        ::Sleep(60000);
      }
      if (exception) {
        *exception = EXCEPINFO{};
        exception->wCode = 0;
        exception->scode = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, 5408);
        exception->bstrSource = ::SysAllocString(L"Microsoft Word");
        exception->bstrDescription =
            ::SysAllocString(L"The password is incorrect. Word cannot open the document.");
      }
      return DISP_E_EXCEPTION;
    }
    if (result) ::VariantInit(result);
    if (memberName == "Quit") endServer();
    if (memberName == "Caption" && put && params->cArgs == 1 && params->rgvarg[0].vt == VT_BSTR) {
      ::SetWindowTextW(mainWindow, params->rgvarg[0].bstrVal);
    } else if (memberName == "Version" && result) {
      const std::string version = environment("QJBCONV_FAKE_WORD_VERSION");
      const std::wstring text =
          version.empty() ? L"16.0" : std::wstring(version.begin(), version.end());
      result->vt = VT_BSTR;
      result->bstrVal = ::SysAllocString(text.c_str());
    } else if ((memberName == "Documents" || memberName == "Open") && result) {
      result->vt = VT_DISPATCH;
      result->pdispVal = new FakeObject(memberName == "Documents" ? "documents" : "document");
      result->pdispVal->AddRef();
    } else if ((memberName == "SaveAs2" || memberName == "ExportAsFixedFormat") &&
               params->cArgs >= 1) {
      const VARIANT& path = params->rgvarg[params->cArgs - 1];
      const BSTR text = (path.vt & VT_BYREF) ? *path.pbstrVal : path.bstrVal;
      const HANDLE file = ::CreateFileW(text, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return DISP_E_EXCEPTION;
      DWORD written = 0;
      ::WriteFile(file, "fake conversion", 15, &written, nullptr);
      ::CloseHandle(file);
    }
    return S_OK;
  }

 private:
  LONG refs_ = 0;
  std::string name_;
};

class Factory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    record("create Word.Application");
    if (environment("QJBCONV_FAKE_WORD_FAIL") == "Word.Application") {
      endServer();  // nothing was made that could keep it
      return E_FAIL;
    }
    auto* application = new FakeObject("application");
    application->AddRef();
    const HRESULT result = application->QueryInterface(iid, object);
    application->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory factory;

// A busy Word rejects the calls that come in while it is occupied; this one rejects the
// first QJBCONV_FAKE_WORD_REJECT calls.
class BusyFilter : public IMessageFilter {
 public:
  explicit BusyFilter(int rejections) : left_(rejections) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IMessageFilter) {
      *object = static_cast<IMessageFilter*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  DWORD STDMETHODCALLTYPE HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override {
    if (left_ <= 0) return SERVERCALL_ISHANDLED;
    --left_;
    record("a call is rejected");
    return SERVERCALL_RETRYLATER;
  }
  DWORD STDMETHODCALLTYPE RetryRejectedCall(HTASK, DWORD, DWORD) override { return -1; }
  DWORD STDMETHODCALLTYPE MessagePending(HTASK, DWORD, DWORD) override {
    return PENDINGMSG_WAITDEFPROCESS;
  }

 private:
  int left_;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  if (FAILED(::CoInitialize(nullptr))) return 1;
  serverThread = ::GetCurrentThreadId();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = ::DefWindowProcW;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"OpusApp";
  ::RegisterClassW(&windowClass);
  mainWindow = ::CreateWindowW(L"OpusApp", L"Microsoft Word", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                               nullptr, nullptr, instance, nullptr);
  BusyFilter filter(std::atoi(environment("QJBCONV_FAKE_WORD_REJECT").c_str()));
  IMessageFilter* previous = nullptr;
  ::CoRegisterMessageFilter(&filter, &previous);
  DWORD registration = 0;
  if (FAILED(::CoRegisterClassObject(kFakeWordClsid, &factory, CLSCTX_LOCAL_SERVER,
                                     REGCLS_SINGLEUSE, &registration))) {
    record("the server could not register its class");
    return 1;
  }
  record(mainWindow ? "the server runs" : "the server runs without a window");
  // A server started for a request that never reaches it (wine may start a second one
  // for a creation the first refused) ends once nobody has asked it for anything a while,
  // as a local server started by COM does: told by a timer, and, should its messages not
  // be served, by a thread of its own. Only where creations are refused: elsewhere the
  // request comes, however slowly a loaded machine brings it, and the server must wait for
  // it (one that ended first failed the conversion case).
  const bool refusing = environment("QJBCONV_FAKE_WORD_FAIL") == "Word.Application";
  const UINT_PTR idle = refusing ? ::SetTimer(nullptr, 0, 10000, nullptr) : 0;
  if (refusing) {
    ::CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
          ::Sleep(15000);
          if (objectsMade == 0) ::ExitProcess(0);
          return 0;
        },
        nullptr, 0, nullptr);
  }
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (idle != 0 && message.message == WM_TIMER && message.wParam == idle) {
      if (objectsMade == 0) break;
      ::KillTimer(nullptr, idle);
      continue;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  ::CoRevokeClassObject(registration);
  // A server that gave out nothing has nothing to take down: it ends now, whatever wine's
  // teardown of the apartment would wait for.
  if (objectsMade == 0) ::ExitProcess(0);
  ::CoRegisterMessageFilter(previous, nullptr);
  if (mainWindow) ::DestroyWindow(mainWindow);
  ::CoUninitialize();
  return 0;
}

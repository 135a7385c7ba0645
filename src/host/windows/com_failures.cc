#include "host/windows/com_failures.h"

#include <string>

#include "base/failure.h"
#include "host/windows/com_values.h"
#include "platform/word_object_model.h"

namespace qjbconv::windows {
namespace {

// Word's error for a document whose password was not given or is wrong.
constexpr int kWordWrongPassword = 5408;

}  // namespace

ExceptionInfo::~ExceptionInfo() {
  ::SysFreeString(info.bstrSource);
  ::SysFreeString(info.bstrDescription);
  ::SysFreeString(info.bstrHelpFile);
}

void failFor(HRESULT result, ExceptionInfo& exception) {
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
      if (wordError == kWordWrongPassword) throw Failure(kPasswordFailure, kPasswordProtected);
      std::u16string text = standardDescription(failures::kAutomationError);
      const std::u16string detail = fromBstr(exception.info.bstrDescription);
      if (!detail.empty()) text += u": " + detail;
      throw Failure(failures::kAutomationError, text);
    }
    default:
      throw Failure(failures::kAutomationError);
  }
}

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

}  // namespace qjbconv::windows

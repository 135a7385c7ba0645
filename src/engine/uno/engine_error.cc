#include "engine/uno/engine_error.h"

#include "base/failure.h"

namespace qjbconv::engine {
namespace {

// The engine's classes of errors, by where they went wrong.
enum class ErrorClass : std::uint32_t {
  kAbort = 1,
  kGeneral = 2,
  kNotExists = 3,
  kAlreadyExists = 4,
  kAccess = 5,
  kPath = 6,
  kLocking = 7,
  kParameter = 8,
  kSpace = 9,
  kNotSupported = 10,
  kRead = 11,
  kWrite = 12,
  kUnknown = 13,
  kVersion = 14,
  kFormat = 15,
  kCreate = 16,
  kImport = 17,
  kExport = 18,
};

// The three errors of the space class: room, files and memory each ran out.
constexpr std::uint32_t kOutOfSpace = 9, kTooManyOpenFiles = 14, kOutOfMemory = 17;

constexpr std::uint32_t kCodeBits = 0xFF, kClassShift = 8, kClassBits = 0x1F;

}  // namespace

EngineErrorMeaning meaningOfEngineError(std::uint32_t code) {
  const auto errorClass = static_cast<ErrorClass>((code >> kClassShift) & kClassBits);
  const std::uint32_t number = code & kCodeBits;
  const auto engine = [](std::u16string cause) {
    return EngineErrorMeaning{failures::kAutomationError, std::move(cause), false};
  };
  switch (errorClass) {
    case ErrorClass::kSpace:
      if (number == kTooManyOpenFiles) return engine(u"the engine has too many files open");
      if (number == kOutOfMemory)
        return {failures::kOutOfMemory, u"the engine ran out of memory", false};
      if (number == kOutOfSpace)
        return {failures::kAutomationError, u"the engine's folder is full", true};
      return engine(u"the engine ran out of room");
    case ErrorClass::kAbort:
      return engine(u"the engine stopped the work");
    case ErrorClass::kNotExists:
      return engine(u"a file the engine needs does not exist");
    case ErrorClass::kAlreadyExists:
      return engine(u"a file the engine makes already exists");
    case ErrorClass::kAccess:
    case ErrorClass::kLocking:
      return engine(u"the engine may not use a file it needs");
    case ErrorClass::kPath:
    case ErrorClass::kParameter:
      return engine(u"the engine cannot use a name it was given");
    case ErrorClass::kNotSupported:
      return engine(u"the engine cannot do that with this document");
    case ErrorClass::kRead:
    case ErrorClass::kImport:
      return engine(u"the engine could not read the document");
    case ErrorClass::kWrite:
    case ErrorClass::kCreate:
    case ErrorClass::kExport:
      return engine(u"the engine could not write the document");
    case ErrorClass::kVersion:
    case ErrorClass::kFormat:
      return engine(u"the engine cannot write this document in that format");
    case ErrorClass::kGeneral:
    case ErrorClass::kUnknown:
      break;
  }
  return engine(kEngineFailed);
}

}  // namespace qjbconv::engine

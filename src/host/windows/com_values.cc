#include "host/windows/com_values.h"

#include "base/failure.h"

namespace qjbconv::windows {
namespace {

// `value` as COM stores it (a text in a string of its own, which `stored` then owns).
void store(const Variant& value, VARIANT& stored) {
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
}

// The argument that passes `stored`: a reference to it where one is asked for and it has
// a value, else a shallow copy (`stored` keeps ownership either way).
VARIANT passing(VARIANT& stored, bool byReference) {
  if (!byReference || stored.vt == VT_EMPTY || stored.vt == VT_NULL || stored.vt == VT_ERROR)
    return stored;
  VARIANT arg;
  ::VariantInit(&arg);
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
  return arg;
}

}  // namespace

std::u16string fromBstr(BSTR text) {
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text), ::SysStringLen(text))
              : std::u16string();
}

Arguments::Arguments(const std::vector<Variant>& values)
    : storage_(values.size()), passed_(values.size()) {
  for (auto& stored : storage_) ::VariantInit(&stored);
  for (auto& arg : passed_) ::VariantInit(&arg);
  try {
    for (std::size_t i = 0; i < values.size(); ++i) {
      store(values[i], storage_[i]);
      passed_[values.size() - 1 - i] = passing(storage_[i], values[i].byReference());
    }
  } catch (...) {
    clear();  // the strings made so far
    throw;
  }
}

Arguments::~Arguments() {
  clear();
}

void Arguments::clear() {
  for (auto& stored : storage_) ::VariantClear(&stored);
}

Variant fromVariant(VARIANT& value, const std::function<Variant(IDispatch*)>& object) {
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
      return object(value.pdispVal);
    case VT_UNKNOWN: {
      IDispatch* dispatch = nullptr;
      if (value.punkVal && SUCCEEDED(value.punkVal->QueryInterface(
                               IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
        return object(dispatch);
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

}  // namespace qjbconv::windows

#include "engine/uno/uno_support.h"

#include "base/failure.h"

namespace qjbconv::engine {

// sal_Unicode is a 16-bit unit of its own type outside the engine's source tree.
rtl::OUString toOUString(std::u16string_view text) {
  return rtl::OUString(reinterpret_cast<const sal_Unicode*>(text.data()),
                       static_cast<sal_Int32>(text.size()));
}

rtl::OUString utf8ToOUString(const std::string& utf8) {
  return OStringToOUString(rtl::OString(utf8.c_str(), static_cast<sal_Int32>(utf8.size())),
                           RTL_TEXTENCODING_UTF8);
}

std::u16string toU16(const rtl::OUString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.getStr()),
                        static_cast<std::size_t>(text.getLength()));
}

css::beans::PropertyValue property(const char* name, const css::uno::Any& value) {
  css::beans::PropertyValue p;
  p.Name = rtl::OUString::createFromAscii(name);
  p.Value = value;
  return p;
}

Properties properties(const std::vector<css::beans::PropertyValue>& values) {
  return Properties(values.data(), static_cast<sal_Int32>(values.size()));
}

std::u16string automationErrorText(const css::uno::Exception& error) {
  std::u16string text = standardDescription(failures::kAutomationError);
  if (!error.Message.isEmpty()) text += u": " + toU16(error.Message);
  return text;
}

void automationFailure(const css::uno::Exception& error) {
  throw Failure(failures::kAutomationError, automationErrorText(error));
}

}  // namespace qjbconv::engine

#pragma once

// Small conversions between our types and UNO's, shared by the engine's UNO code.
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <rtl/ustring.hxx>

#include <string>
#include <string_view>
#include <vector>

namespace qjbconv::engine {

namespace css = com::sun::star;
using Properties = css::uno::Sequence<css::beans::PropertyValue>;

[[nodiscard]] rtl::OUString toOUString(std::u16string_view text);
[[nodiscard]] rtl::OUString utf8ToOUString(const std::string& utf8);
[[nodiscard]] std::u16string toU16(const rtl::OUString& text);

[[nodiscard]] css::beans::PropertyValue property(const char* name, const css::uno::Any& value);
[[nodiscard]] Properties properties(const std::vector<css::beans::PropertyValue>& values);

// "Automation error", with the engine's own message when it gave one.
[[nodiscard]] std::u16string automationErrorText(const css::uno::Exception& error);

// Failure 440 carrying the engine's own message.
[[noreturn]] void automationFailure(const css::uno::Exception& error);

}  // namespace qjbconv::engine

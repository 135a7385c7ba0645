#pragma once

// Small conversions between our types and UNO's, shared by the engine's UNO code.
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Sequence.hxx>
#include <rtl/ustring.hxx>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace qjbconv::engine {

namespace css = com::sun::star;
using Properties = css::uno::Sequence<css::beans::PropertyValue>;

[[nodiscard]] rtl::OUString toOUString(std::u16string_view text);
[[nodiscard]] rtl::OUString utf8ToOUString(const std::string& utf8);
[[nodiscard]] std::u16string toU16(const rtl::OUString& text);

[[nodiscard]] css::beans::PropertyValue property(const char* name, const css::uno::Any& value);
[[nodiscard]] Properties properties(const std::vector<css::beans::PropertyValue>& values);

// What went wrong in the engine, in a caller's words: by the number of its input/output
// error where it gave one (engine_error.h), never its own message, which holds its source
// files and codes. Called in the handler of `error`, which is the one it tells of.
[[nodiscard]] std::u16string automationErrorText(const css::uno::Exception& error);

// The failure of work that the engine did with `scratch` (its temporary folder) for its
// own files: by that number too (440, 7 where its memory ran out), and where that
// folder's file system is full, one that names the caller's temporary folder it is in.
[[nodiscard]] Failure automationFailure(const css::uno::Exception& error,
                                        const std::filesystem::path& scratch);

// That failure when the file system of `scratch` has (next to) no room left, whatever the
// engine said: nothing otherwise.
[[nodiscard]] std::optional<Failure> fullTemporaryFolder(const std::filesystem::path& scratch);

}  // namespace qjbconv::engine

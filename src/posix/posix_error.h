#pragma once

#include <string>
#include <string_view>

#include "base/failure.h"

namespace qjbconv::posix {

// The failure number for an errno value; `creating` maps a missing entry to 76 (its
// folder is missing) instead of 53.
[[nodiscard]] int failureForErrno(int error, bool creating = false);

// The system's own text for an errno value ("No such file or directory").
[[nodiscard]] std::u16string systemErrorText(int error);

// The failure for `error` met on `path`: its number, the path as context and the
// system's text as cause, as a person would want to read it.
[[nodiscard]] Failure posixFailure(int error, std::string_view path, bool creating = false);

}  // namespace qjbconv::posix

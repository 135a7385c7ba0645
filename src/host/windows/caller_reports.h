#pragma once

#include <string>

namespace qjbconv::windows {

// Writes "qjbconv: <text>" as one line to the standard error handle the caller gave the
// program (a pipe, a file or a console); false when it gave none.
bool writeToCallersStandardError(const std::u16string& text);

// Whether a window this process shows can be seen: false in a service's or any other
// window station that is not interactive, where a message box would wait for ever.
[[nodiscard]] bool windowsCanBeSeen();

}  // namespace qjbconv::windows

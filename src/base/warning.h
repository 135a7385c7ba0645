#pragma once

#include <string>

namespace qjbconv {

// One line on the caller's standard error per warning and process ("qjbconv: warning:
// ..."): something the run would have done could not be done, or a setting could not be
// read, and it goes on without. The same warning again says nothing more, however often a
// setting is read. `warning` is UTF-8.
void warnOnce(const std::string& warning);

// Where warnings go instead of the C library's standard error: a Windows program of the
// GUI subsystem has no such stream, only the handle its caller gave it. `write` gets the
// line's text after "qjbconv: ", without its end, and may be called from any thread (one
// at a time).
using WarningWriter = void (*)(const std::string& line);
void setWarningWriter(WarningWriter write);

}  // namespace qjbconv

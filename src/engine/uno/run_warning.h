#pragma once

#include <string>

namespace qjbconv::engine {

// One line on standard error per warning and run ("qjbconv: warning: ..."): something the
// run would have done could not be done, and it goes on without it.
void warnOnce(const std::string& warning);

}  // namespace qjbconv::engine

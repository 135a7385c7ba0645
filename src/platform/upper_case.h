#pragma once

namespace qjbconv {

// Upper-cases one 16-bit unit by the host's rules. Always one unit for one unit, so
// positions found in an upper-cased copy are positions in the original; a letter whose
// capital lies outside the 16-bit range, and every surrogate, stays as it is.
[[nodiscard]] char16_t upperCaseUnit(char16_t unit);

}  // namespace qjbconv

#pragma once

#include <cstdint>

namespace qjbconv {

// Values of Word's object model that both sides of the seam speak.
// "AutomationSecurity": msoAutomationSecurityForceDisable, no macro of an opened
// document runs.
inline constexpr std::int32_t kAutomationSecurityForceDisable = 3;
// "Version": the first level that offers "SaveAs2".
inline constexpr double kFirstVersionWithSaveAs2 = 12;

}  // namespace qjbconv

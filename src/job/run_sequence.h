#pragma once

#include "platform/platform.h"

namespace qjbconv {

class Form1;

inline constexpr char16_t kJobFileName[] = u"WORK.QJB";

// The run behind `Form1::Form_Load`.
void runJob(Form1& form, Platform& platform);

}  // namespace qjbconv

#pragma once

#include <cstdint>
#include <string>

#include "platform/automation.h"

namespace qjbconv {

class Form1;

// The word-processor conversion behind `Form1::ConvertRTFtoDOCX`.
bool convertDocument(Form1& form, Automation& automation, std::u16string input,
                     const std::u16string& output, const std::int32_t& formatCode);

}  // namespace qjbconv

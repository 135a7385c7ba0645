#pragma once

#include <string>

namespace qjbconv::testing {

// Test-only: UTF-8 literals to 16-bit text, and 16-bit text to a readable form with
// control characters shown as {13}.
std::u16string u16(const std::string& utf8);
std::string printable(const std::u16string& text);

}  // namespace qjbconv::testing

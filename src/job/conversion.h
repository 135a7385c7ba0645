#pragma once

#include <cstdint>
#include <string>

#include "platform/automation.h"
#include "platform/file_system.h"

namespace qjbconv::job {

struct ConversionResult {
  bool converted = false;
  // Why not, for the caller: "cannot convert <input>: <reason>" or "cannot write
  // <output>: <reason>". Empty when converted.
  std::u16string why;
};

// Has the word processor behind `automation` open `input` and save it as `output` in
// the format `formatCode`. Converted only when open, save, close and quit all worked.
// The input is probed first, with the caller's unreachable-host memory. A failure inside
// the clean-up that follows another failure leaves the function.
ConversionResult convertDocument(FileSystem& files, bool& uncHostUnreachable,
                                 Automation& automation, std::u16string input,
                                 const std::u16string& output, std::int32_t formatCode);

}  // namespace qjbconv::job

#pragma once

#include <cstdint>
#include <string>

#include <optional>

#include "job/pdf_options.h"
#include "platform/automation.h"
#include "platform/file_system.h"

namespace qjbconv::job {

struct ConversionResult {
  bool converted = false;
  // Why not, for the caller: "cannot convert <input>: <reason>" or "cannot write
  // <output>: <reason>". Empty when converted.
  std::u16string why;
};

// What a job asks of a conversion besides its names and format.
struct ConversionSettings {
  PdfOptions pdf;  // for a PDF (format code 17): any set, it is exported with them
  std::optional<std::u16string> password;  // opens the input; else a stand-in that opens none
};

// Has the word processor behind `automation` open `input` and save it as `output` in
// the format `formatCode`. Converted only when open, save, close and quit all worked.
// The input is probed first, with the caller's unreachable-host memory. A failure inside
// the clean-up that follows another failure leaves the function.
ConversionResult convertDocument(FileSystem& files, bool& uncHostUnreachable,
                                 Automation& automation, std::u16string input,
                                 const std::u16string& output, std::int32_t formatCode,
                                 const ConversionSettings& settings = {});

}  // namespace qjbconv::job

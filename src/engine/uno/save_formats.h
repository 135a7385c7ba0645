#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/uno/pdf_export.h"

namespace qjbconv::engine {

// The engine's export filter for a Word save-format code (WdSaveFormat), with the
// options the filter takes.
struct ExportFilter {
  std::u16string name;
  std::u16string options;  // empty when the filter takes none
  PdfExport pdf;           // the PDF filter's FilterData: what is set of it
};

// Nothing for a code that no filter of the engine can write.
[[nodiscard]] std::optional<ExportFilter> exportFilterFor(std::int32_t wordFormatCode);

}  // namespace qjbconv::engine

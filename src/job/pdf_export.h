#pragma once

#include <string>
#include <vector>

#include "base/variant.h"
#include "job/pdf_options.h"
#include "platform/automation.h"

namespace qjbconv::job {

// "ExportAsFixedFormat"'s arguments, positionally as late binding passes them, for a PDF
// of `output` as `options` asks; what no setting asks for is missing, so the word
// processor does as it always does.
[[nodiscard]] std::vector<Variant> exportArguments(const std::u16string& output,
                                                   const PdfOptions& options);

// Sets on `document` what `options` asks of the export that Word's export has no argument
// for. The setting the word processor has no such control for (it does not know the
// member) comes back, its line for the caller; empty when all were set.
[[nodiscard]] std::u16string setControlsBeyondWords(AutomationObject& document,
                                                    const PdfOptions& options);

}  // namespace qjbconv::job

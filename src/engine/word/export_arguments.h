#pragma once

#include <string>
#include <vector>

#include "base/variant.h"
#include "engine/uno/pdf_export.h"

namespace qjbconv::engine {

// What a document's members beyond Word's (kPdfAPartMember and the others) have set for
// its next PDF export. False for a member that is not one of them; a value of the wrong
// kind fails 13, one out of its bounds 5.
bool setBeyondWords(PdfExport& pending, const std::u16string& member, const Variant& value);

// "ExportAsFixedFormat"'s arguments by position, as late binding passes them, with what
// was set beyond them: the PDF export they ask for. A missing argument leaves the engine's
// own way. Failure 5 for what the engine cannot do as asked (XPS, a selection or the
// current page, Word's own bookmarks, a range outside the pages), 13 for an argument of
// the wrong kind, and 5 for no output name or format.
[[nodiscard]] PdfExport pdfExportFrom(const std::vector<Variant>& arguments,
                                      const PdfExport& beyondWords);

}  // namespace qjbconv::engine

#pragma once

#include <rtl/ustring.hxx>

#include <string>
#include <string_view>

#include "engine/uno/engine_session.h"

namespace qjbconv::engine {

// The kinds of office document that are not text documents. Word opens none of them as a
// document, and neither do we: converted as one, a spreadsheet would come out as a
// spreadsheet under a text document's name, or not at all.
enum class OtherDocument { kNone, kSpreadsheet, kPresentation, kDrawing, kFormula };

// The kind that the engine's document service for a document tells.
[[nodiscard]] OtherDocument otherDocumentOfService(const rtl::OUString& service);

// The kind that a package's own description of itself tells: an OpenDocument package's
// media type (its "mimetype" entry), or an Office Open XML package's main part (in its
// "[Content_Types].xml"). For the start of either entry, as `mediaType` and
// `contentTypes`; empty when the package has no such entry.
[[nodiscard]] OtherDocument otherDocumentOfPackage(std::string_view mediaType,
                                                   std::string_view contentTypes);

// The same for the package at `url`, read by the engine (the bytes are the caller's, and
// only the engine, in its box, unpacks them), or for the compound file there by its
// streams: kNone for anything else, or one that says it is none of these. Where this
// engine has no filters for such documents, type detection knows nothing of them: this
// says what they are all the same.
[[nodiscard]] OtherDocument otherDocumentAt(EngineSession& engine, const rtl::OUString& url);

// "it is a spreadsheet, not a text document".
[[nodiscard]] std::u16string notATextDocument(OtherDocument kind);

}  // namespace qjbconv::engine

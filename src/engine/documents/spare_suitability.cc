#include "engine/documents/spare_suitability.h"

#include "engine/documents/document_kind.h"
#include "engine/documents/rtf_document.h"
#include "engine/documents/word97_document.h"
#include "engine/documents/word_package.h"

namespace qjbconv::engine {

bool suitsASpare(std::string_view document, Judgement& judgement) {
  switch (kindOf(document)) {
    case DocumentKind::kRtf:
      return rtfDrawsOnlyOnItself(document, judgement);
    case DocumentKind::kPackage:
      return textPackageDrawsOnlyOnItself(document, judgement);
    case DocumentKind::kCompoundFile:
      return word97DocumentDrawsOnlyOnItself(document, judgement);
    case DocumentKind::kOther:
      break;
  }
  return cold(judgement, "not RTF, a text package or a Word 97-2003 document");
}

bool suitsASpare(std::string_view document) {
  Judgement unbounded;
  return suitsASpare(document, unbounded);
}

}  // namespace qjbconv::engine

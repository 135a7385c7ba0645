#include "engine/documents/document_kind.h"

#include "base/ascii.h"

namespace qjbconv::engine {

bool startsAsCompoundFile(std::string_view head) {
  return head.starts_with(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

DocumentKind kindOf(std::string_view head) {
  std::size_t start = 0;
  if (head.substr(0, 3) == "\xEF\xBB\xBF") start = 3;
  start = head.find_first_not_of(" \t\r\n", start);
  if (start != std::string_view::npos && asciiLower(head.substr(start, 5)) == "{\\rtf")
    return DocumentKind::kRtf;
  if (head.starts_with(std::string_view("PK\x03\x04", 4))) return DocumentKind::kPackage;
  if (startsAsCompoundFile(head)) return DocumentKind::kCompoundFile;
  return DocumentKind::kOther;
}

}  // namespace qjbconv::engine

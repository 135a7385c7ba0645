#pragma once

#include <string_view>

namespace qjbconv::engine {

// What a document is, told by its first bytes alone (a signature, no structure read).
enum class DocumentKind {
  kRtf,           // "{\rtf", after a byte-order mark and blanks
  kPackage,       // a ZIP archive: DOCX, ODT, ...
  kCompoundFile,  // Word 97-2003 documents, Office documents encrypted whole
  kOther,
};
[[nodiscard]] DocumentKind kindOf(std::string_view head);

// Whether `head` (a file's first bytes) begins as a compound file does.
[[nodiscard]] bool startsAsCompoundFile(std::string_view head);

}  // namespace qjbconv::engine

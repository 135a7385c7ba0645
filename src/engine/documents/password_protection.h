#pragma once

#include <string_view>

namespace qjbconv::engine {

class CompoundFile;

// Whether a document says by its own bytes that it is encrypted with a password: an
// Office document encrypted whole (a compound file holding "EncryptedPackage"), or a Word
// 6 to 2003 document whose header marks it encrypted (or obfuscated, Word's weaker kind).
[[nodiscard]] bool saysItIsPasswordProtected(const CompoundFile& file);
// The same for a document of these bytes; only a compound file is read further than its
// start.
[[nodiscard]] bool saysItIsPasswordProtected(std::string_view document);

}  // namespace qjbconv::engine

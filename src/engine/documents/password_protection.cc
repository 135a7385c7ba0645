#include "engine/documents/password_protection.h"

#include "engine/documents/compound_file.h"
#include "engine/documents/word_binary.h"

namespace qjbconv::engine {

namespace {

// The encryption an Office document encrypted whole describes in "EncryptionInfo", by
// its version: 2.2, 3.2 or 4.2 standard, 3.3 or 4.3 extensible, 4.4 agile (Office 2010 on).
bool describesEncryption(const CompoundFile& file) {
  const auto info = file.stream("EncryptionInfo", 4);
  if (!info || info->size() < 4) return false;
  const StreamBytes version(*info);
  const auto major = version.u16(0), minor = version.u16(2);
  return (minor == 2 && major >= 2 && major <= 4) || (minor == 3 && (major == 3 || major == 4)) ||
         (minor == 4 && major == 4);
}

}  // namespace

bool saysItIsPasswordProtected(const CompoundFile& file) {
  if (file.holds("EncryptedPackage") || describesEncryption(file)) return true;
  const auto stream = file.stream("WordDocument", kFibFlagsAt + 2);
  if (!stream) return false;
  const StreamBytes header(*stream);
  if (!header.holds(0, kFibFlagsAt + 2)) return false;
  const auto mark = header.u16(0);
  return (mark == kWord97Mark || mark == kWord6Mark) &&
         (header.u16(kFibFlagsAt) & kFibEncrypted) != 0;
}

bool saysItIsPasswordProtected(std::string_view document) {
  if (!startsAsCompoundFile(document)) return false;
  const auto file = CompoundFile::read(document);
  return file && saysItIsPasswordProtected(*file);
}

}  // namespace qjbconv::engine

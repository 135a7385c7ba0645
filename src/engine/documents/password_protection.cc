#include "engine/documents/password_protection.h"

#include <array>
#include <fstream>

#include "engine/documents/compound_file.h"
#include "engine/documents/word_binary.h"

namespace qjbconv::engine {

bool saysItIsPasswordProtected(const CompoundFile& file) {
  if (file.holds("EncryptedPackage")) return true;
  const auto stream = file.stream("WordDocument", kFibFlagsAt + 2);
  if (!stream) return false;
  const StreamBytes header(*stream);
  if (!header.holds(0, kFibFlagsAt + 2)) return false;
  const auto mark = header.u16(0);
  return (mark == kWord97Mark || mark == kWord6Mark) &&
         (header.u16(kFibFlagsAt) & kFibEncrypted) != 0;
}

bool saysItIsPasswordProtected(const std::filesystem::path& path) {
  std::array<char, 8> head{};
  std::ifstream in(path, std::ios::binary);
  if (!in.read(head.data(), head.size())) return false;
  if (!startsAsCompoundFile({head.data(), head.size()})) return false;
  const auto file = CompoundFile::open(path);
  return file && saysItIsPasswordProtected(*file);
}

}  // namespace qjbconv::engine

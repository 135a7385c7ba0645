#include "engine/documents/password_protection.h"

#include <array>
#include <cstdint>
#include <fstream>

#include "engine/documents/compound_file.h"

namespace qjbconv::engine {
namespace {

// The start of a Word document's header (its FIB): the format's mark, then at offset 10
// the flags, where 0x0100 (fEncrypted) marks an encrypted or obfuscated document.
constexpr std::uint16_t kWord97Mark = 0xA5EC;
constexpr std::uint16_t kWord6Mark = 0xA5DC;
constexpr std::size_t kFlagsAt = 10;
constexpr std::uint16_t kEncrypted = 0x0100;

std::uint16_t littleEndian16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

}  // namespace

bool saysItIsPasswordProtected(const CompoundFile& file) {
  if (file.holds("EncryptedPackage")) return true;
  const auto header = file.stream("WordDocument", kFlagsAt + 2);
  if (!header || header->size() < kFlagsAt + 2) return false;
  const auto mark = littleEndian16(*header, 0);
  return (mark == kWord97Mark || mark == kWord6Mark) &&
         (littleEndian16(*header, kFlagsAt) & kEncrypted) != 0;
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

#include "support/compound_file_builder.h"

#include <algorithm>
#include <cstdint>

namespace qjbconv::testing {
namespace {

constexpr std::size_t kSector = 4096, kEntry = 128, kPerFatSector = kSector / 4;
constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}
void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

struct Entry {
  std::u16string name;
  std::uint8_t type = 1;  // 1 storage, 2 stream, 5 root
  std::uint32_t left = kFree, right = kFree, child = kFree, start = kEnd;
  std::uint64_t size = 0;
};

std::string entryBytes(const Entry& entry) {
  std::string bytes(kEntry, '\0');
  for (std::size_t i = 0; i < entry.name.size(); ++i)
    put16(bytes, 2 * i, static_cast<std::uint16_t>(entry.name[i]));
  put16(bytes, 0x40, static_cast<std::uint16_t>(2 * (entry.name.size() + 1)));
  bytes[0x42] = static_cast<char>(entry.type);
  bytes[0x43] = 1;  // black
  put32(bytes, 0x44, entry.left);
  put32(bytes, 0x48, entry.right);
  put32(bytes, 0x4C, entry.child);
  put32(bytes, 0x74, entry.start);
  put32(bytes, 0x78, static_cast<std::uint32_t>(entry.size));
  return bytes;
}

}  // namespace

std::string compoundFile(const std::vector<CompoundStream>& streams, int chained, Chain chain) {
  // Sectors: the streams' content, then the directory, then the allocation table.
  std::vector<std::uint32_t> fat;
  std::string content;
  std::vector<Entry> entries(1);
  entries[0].name = u"Root Entry";
  entries[0].type = 5;
  // The top's entries, shortest name first, each the right sibling of the one before (the
  // order in which readers look names up); the chain's head first of all.
  std::vector<CompoundStream> sorted = streams;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
  });
  std::vector<std::uint32_t> top;
  if (chained > 0) top.push_back(0);  // placeholder for the chain's head
  for (const auto& stream : sorted) {
    std::string bytes = stream.bytes;
    bytes.resize(std::max<std::size_t>(kSector, (bytes.size() + kSector - 1) / kSector * kSector),
                 '\0');
    Entry entry;
    entry.name = stream.name;
    entry.type = 2;
    entry.start = static_cast<std::uint32_t>(fat.size());
    entry.size = std::max<std::size_t>(stream.bytes.size(), kSector);
    for (std::size_t s = 0; s < bytes.size() / kSector; ++s)
      fat.push_back(s + 1 < bytes.size() / kSector ? static_cast<std::uint32_t>(fat.size() + 1)
                                                   : kEnd);
    content += bytes;
    top.push_back(static_cast<std::uint32_t>(entries.size()));
    entries.push_back(entry);
  }
  if (chained > 0) {
    top[0] = static_cast<std::uint32_t>(entries.size());
    for (int i = 0; i < chained; ++i) {
      Entry storage;
      storage.name = u"S";
      const auto next = static_cast<std::uint32_t>(entries.size() + 1);
      if (i + 1 < chained) (chain == Chain::kChildren ? storage.child : storage.left) = next;
      entries.push_back(storage);
    }
  }
  if (!top.empty()) entries[0].child = top[0];
  for (std::size_t i = 0; i + 1 < top.size(); ++i) entries[top[i]].right = top[i + 1];

  std::string directory;
  for (const auto& entry : entries) directory += entryBytes(entry);
  directory.resize((directory.size() + kSector - 1) / kSector * kSector, '\0');
  const auto firstDirectory = static_cast<std::uint32_t>(fat.size());
  const std::size_t directorySectors = directory.size() / kSector;
  for (std::size_t s = 0; s < directorySectors; ++s)
    fat.push_back(s + 1 < directorySectors ? static_cast<std::uint32_t>(fat.size() + 1) : kEnd);
  // The table's own sectors, enough to hold an entry for each sector, their own included.
  std::size_t fatSectors = 1;
  while ((fat.size() + fatSectors) > fatSectors * kPerFatSector) ++fatSectors;
  const auto firstFat = static_cast<std::uint32_t>(fat.size());
  for (std::size_t s = 0; s < fatSectors; ++s) fat.push_back(kFatSector);
  std::string table(fatSectors * kSector, '\xFF');
  for (std::size_t i = 0; i < fat.size(); ++i) put32(table, 4 * i, fat[i]);

  std::string header(kSector, '\0');
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  put16(header, 0x18, 0x3E);
  put16(header, 0x1A, 4);
  put16(header, 0x1C, 0xFFFE);
  put16(header, 0x1E, 12);
  put16(header, 0x20, 6);
  put32(header, 0x28, static_cast<std::uint32_t>(directorySectors));
  put32(header, 0x2C, static_cast<std::uint32_t>(fatSectors));
  put32(header, 0x30, firstDirectory);
  put32(header, 0x38, 4096);
  put32(header, 0x3C, kEnd);
  put32(header, 0x44, kEnd);
  for (std::size_t i = 0; i < 109; ++i)
    put32(header, 0x4C + 4 * i, i < fatSectors ? firstFat + static_cast<std::uint32_t>(i) : kFree);
  return header + content + directory + table;
}

std::string agileEncryptionInfo() {
  std::string info("\x04\x00\x04\x00\x40\x00\x00\x00", 8);
  info +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<encryption "
      "xmlns=\"http://schemas.microsoft.com/office/2006/encryption\"><keyData saltSize=\"16\" "
      "blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" "
      "cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" "
      "saltValue=\"AAAAAAAAAAAAAAAAAAAAAA==\"/>"
      "</encryption>";
  return info;
}

}  // namespace qjbconv::testing

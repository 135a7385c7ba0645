#pragma once

#include <string>
#include <vector>

namespace qjbconv::testing {

// A stream at the top of a compound file.
struct CompoundStream {
  std::u16string name;
  std::string bytes;  // padded to 4096 bytes (none is kept in the mini stream)
};

// How a compound file's extra storages are linked: each the child of the one before, or
// each the left sibling of the one before.
enum class Chain { kChildren, kSiblings };

// The bytes of a compound file (4096-byte sectors) with `streams` at its top, and a chain
// of `chained` empty storages beside them, linked as `chain` says.
[[nodiscard]] std::string compoundFile(const std::vector<CompoundStream>& streams, int chained = 0,
                                       Chain chain = Chain::kChildren);

// The EncryptionInfo an agile encryption (Office 2010 and later) begins with: version
// 4.4, its flags, and the start of its XML descriptor.
[[nodiscard]] std::string agileEncryptionInfo();

}  // namespace qjbconv::testing

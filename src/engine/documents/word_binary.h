#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qjbconv::engine {

// The start of a Word 6-2003 document's header (its FIB), at the start of its WordDocument
// stream: the format's mark, then at offset 10 the flags.
inline constexpr std::uint16_t kWord97Mark = 0xA5EC;
inline constexpr std::uint16_t kWord6Mark = 0xA5DC;
inline constexpr std::size_t kFibFlagsAt = 10;
inline constexpr std::uint16_t kFibEncrypted = 0x0100;  // fEncrypted: encrypted or obfuscated

// Little-endian reads of a stream; `holds` says where they may be made.
class StreamBytes {
 public:
  explicit StreamBytes(std::string_view bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  bool holds(std::uint64_t at, std::uint64_t count) const {
    return at <= bytes_.size() && count <= bytes_.size() - at;
  }
  std::uint8_t u8(std::size_t at) const { return static_cast<std::uint8_t>(bytes_[at]); }
  std::uint16_t u16(std::size_t at) const {
    return static_cast<std::uint16_t>(u8(at) | u8(at + 1) << 8);
  }
  std::uint32_t u32(std::size_t at) const {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  }

 private:
  std::string_view bytes_;
};

}  // namespace qjbconv::engine

// Any bytes read as a compound file and asked whether they are password-protected: never
// a crash, a hang or unbounded memory, and a stream is never read past what was asked.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/documents/compound_file.h"
#include "engine/documents/password_protection.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto file = qjbconv::engine::CompoundFile::read(bytes);
  if (!file) return 0;
  (void)qjbconv::engine::saysItIsPasswordProtected(*file);
  for (const char* name : {"WordDocument", "1Table", "EncryptionInfo"}) {
    if (const auto stream = file->stream(name, 512)) FUZZ_CHECK(stream->size() <= 512);
  }
  return 0;
}

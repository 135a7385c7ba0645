// The decoding of the job file's line: UTF-8 (with or without a byte-order mark), or
// Windows-1252 when the bytes are not UTF-8.
//
// Properties: it never fails; valid UTF-8 comes back byte for byte; otherwise every byte
// is one character, and ASCII stays ASCII.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/utf8.h"
#include "fuzz_check.h"
#include "posix/encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string text = qjbconv::posix::decodeLine(bytes);
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (qjbconv::fromUtf8(bytes)) {
    FUZZ_CHECK(qjbconv::toUtf8(text) == bytes);
  } else {
    FUZZ_CHECK(text.size() == bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (static_cast<unsigned char>(bytes[i]) < 0x80) FUZZ_CHECK(text[i] == bytes[i]);
      FUZZ_CHECK(text[i] != 0 || bytes[i] == 0);
    }
  }
  return 0;
}

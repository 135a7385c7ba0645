// The job line's gathering from the file's bytes and its decoding: UTF-16 (either byte
// order) or UTF-8 when a byte-order mark says so, else UTF-8, or Windows-1252 when the
// bytes are not UTF-8.
//
// Properties: neither ever fails; the line gathered does not depend on how the bytes are
// split into reads (the first byte picks the size of the pieces), keeps at most its bound
// and one piece (or one UTF-16 unit) more, holds no line end, and a UTF-16 line is one character
// per two bytes; valid UTF-8 comes back byte for byte; otherwise every byte is one character, and
// ASCII stays ASCII.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/first_line.h"
#include "base/utf8.h"
#include "fuzz_check.h"
#include "posix/encoding.h"

namespace {

constexpr std::size_t kBound = 64;

qjbconv::FirstLine gathered(std::string_view bytes, std::size_t pieceSize) {
  qjbconv::FirstLine line(qjbconv::FirstLine::Ends::kAlsoAtLineFeed, kBound);
  for (std::size_t at = 0; at < bytes.size(); at += pieceSize) {
    if (!line.take(bytes.substr(at, pieceSize))) break;
  }
  return line;
}

void checkGathering(std::string_view bytes) {
  if (bytes.empty()) return;
  const std::size_t pieceSize = static_cast<unsigned char>(bytes[0]) % 8 + 1;
  bytes.remove_prefix(1);
  const auto whole = gathered(bytes, bytes.size() + 1);
  const auto pieces = gathered(bytes, pieceSize);
  FUZZ_CHECK(pieces.encoding() == whole.encoding());
  FUZZ_CHECK(pieces.tooLong() == whole.tooLong());
  if (!whole.tooLong()) FUZZ_CHECK(pieces.bytes() == whole.bytes());
  // (A UTF-16 line is cut at a whole unit: two bytes.)
  FUZZ_CHECK(pieces.bytes().size() <= kBound + std::max<std::size_t>(pieceSize, 2));
  if (pieces.encoding() == qjbconv::TextEncoding::kUtf16LittleEndian ||
      pieces.encoding() == qjbconv::TextEncoding::kUtf16BigEndian) {
    const std::u16string text = pieces.utf16Text();
    FUZZ_CHECK(text.size() == (pieces.bytes().size() + 1) / 2);
    if (!pieces.tooLong()) FUZZ_CHECK(text.find_first_of(u"\r\n") == std::u16string::npos);
  } else if (!pieces.tooLong()) {
    FUZZ_CHECK(pieces.bytes().find_first_of("\r\n") == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  checkGathering(bytes);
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

#include "posix/encoding.h"

#include <array>

#include "base/utf8.h"

namespace qjbconv::posix {
namespace {

// 0x80-0x9F of Windows-1252; the five unassigned bytes map to themselves, as Windows does.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::u16string fromAnsi(std::string_view bytes) {
  if (auto utf8 = fromUtf8(bytes)) return *std::move(utf8);
  std::u16string out;
  out.reserve(bytes.size());
  for (char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    out.push_back(b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : char16_t{b});
  }
  return out;
}

std::u16string decodeLine(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return fromAnsi(bytes);
}

}  // namespace qjbconv::posix

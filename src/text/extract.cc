#include "text/extract.h"

#include <limits>

#include "base/failure.h"
#include "text/search.h"
#include "text/slice.h"

namespace qjbconv::text {
namespace {

constexpr Position kInteger16Max = std::numeric_limits<std::int16_t>::max();

}  // namespace

std::u16string extractBetween(const std::u16string& stringa, const std::u16string& leftStr,
                              const std::u16string& rightStr, bool includi) {
  std::u16string middle;
  if (!stringa.empty()) {
    std::u16string rest = stringa;
    if (!leftStr.empty()) {
      if (const Position p = findFromNoCase(stringa, leftStr); p > 0) {
        rest = mid(stringa, p + static_cast<Position>(leftStr.size()));
      }
    }
    middle = rest;
    if (!rightStr.empty()) {
      if (const Position q = findFromNoCase(rest, rightStr); q > 0) middle = left(rest, q - 1);
    }
  }
  return includi ? leftStr + middle + rightStr : middle;
}

std::u16string extractRightOfLast(const std::u16string& stringa, const std::u16string& cerca,
                                  const std::u16string& inizio, bool tutto) {
  if (cerca.size() > static_cast<std::size_t>(kInteger16Max)) throw Failure(failures::kOverflow);
  if (cerca.empty()) return {};

  std::u16string narrowed = stringa;
  if (!inizio.empty()) {
    const Position k = findFromNoCase(stringa, inizio);
    narrowed = k >= 2 ? left(stringa, k - 1) : std::u16string();
  }
  const std::u16string upperText = upperCase(narrowed);
  const std::u16string upperCerca = upperCase(cerca);
  const auto n = static_cast<Position>(narrowed.size());
  const auto length = static_cast<Position>(cerca.size());

  // Trying n, n-L, n-2L ... one by one costs a search per try. The first try that finds
  // anything is the first one at or before the last occurrence, so it is computed from
  // that occurrence, and the one search made there gives the same answer.
  const auto last = upperText.rfind(upperCerca);
  if (last == std::u16string::npos) return tutto ? narrowed : std::u16string();
  const Position lastStart = static_cast<Position>(last) + 1;
  const Position steps = (n - lastStart + length - 1) / length;
  const Position firstSuccessfulTry = n - steps * length;
  if (firstSuccessfulTry >= length) {
    const Position p = findFrom(upperText, upperCerca, firstSuccessfulTry);
    return mid(narrowed, p + length);
  }
  return mid(narrowed, findFrom(upperText, upperCerca, 1));
}

std::u16string extractLeftOfLast(const std::u16string& stringa, const std::u16string& cerca,
                                 std::int32_t inizio, bool escludiCerca) {
  if (stringa.empty() || cerca.empty()) return {};
  if (findFrom(stringa, cerca) == 0) return {};
  std::u16string narrowed = stringa;
  if (inizio > 0) {
    const auto size = static_cast<Position>(stringa.size());
    if (inizio > size) return {};
    narrowed = left(stringa, size - inizio + 1);
  }
  const auto length = static_cast<Position>(cerca.size());
  Position lastFound = 0;
  for (Position from = 1;;) {
    const Position found = findFrom(narrowed, cerca, from);
    if (found == 0) break;
    // The scan keeps its positions in 16 bits.
    if (found > kInteger16Max || found + length > kInteger16Max) throw Failure(failures::kOverflow);
    lastFound = found;
    from = found + length;
  }
  if (lastFound == 0) return {};
  return left(narrowed, escludiCerca ? lastFound - 1 : lastFound);
}

}  // namespace qjbconv::text

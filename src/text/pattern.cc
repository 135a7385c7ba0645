#include "text/pattern.h"

#include "base/wildcard.h"

namespace qjbconv::text {

bool matchesPattern(std::u16string_view text, std::u16string_view pattern) {
  return matchesWildcards(text, pattern, /*hashIsDigit=*/true);
}

}  // namespace qjbconv::text

#pragma once

#include <cstdint>
#include <string>

namespace qjbconv::text {

// The stretch of `stringa` between the first occurrence of `leftStr` and the first
// occurrence of `rightStr` behind it, both found without regard to letter case. A
// missing or empty delimiter widens the stretch to the start or the end. With
// `includi` the delimiters, as the caller spelled them, are put around the result
// whether or not they were found.
[[nodiscard]] std::u16string extractBetween(const std::u16string& stringa,
                                            const std::u16string& leftStr,
                                            const std::u16string& rightStr, bool includi);

// The text behind the last occurrence of `cerca` (case-blind), found by trying start
// positions n, n-L, n-2L ... down to L; when no try finds it, the text from its first
// occurrence on, `cerca` included. A non-empty `inizio` first cuts the text before its
// own first occurrence (to nothing when it is missing or first). Without any occurrence:
// the narrowed text with `tutto`, else empty. Failure 6 when `cerca` is longer than
// 32767 characters.
[[nodiscard]] std::u16string extractRightOfLast(const std::u16string& stringa,
                                                const std::u16string& cerca,
                                                const std::u16string& inizio, bool tutto);

// The text before the last of the non-overlapping occurrences of `cerca` (exact),
// scanning forward; it ends with the occurrence's first character unless
// `escludiCerca`. `inizio` > 0 drops the last `inizio` - 1 characters first. Failure 6
// when the scan meets an occurrence, or the position behind one, above 32767.
[[nodiscard]] std::u16string extractLeftOfLast(const std::u16string& stringa,
                                               const std::u16string& cerca, std::int32_t inizio,
                                               bool escludiCerca);

}  // namespace qjbconv::text

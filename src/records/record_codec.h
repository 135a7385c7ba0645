#pragma once

#include <cstdint>
#include <string>

#include "platform/user_interface.h"
#include "records/record_grid.h"

namespace qjbconv::records {

// Record text: lines ended by CR LF, every field (the last one too) followed by "|", and
// the character 1 standing for a CR LF inside a field.
inline constexpr char16_t kFieldSeparator = u'|';
inline constexpr char16_t kBreakMarker = u'\x01';
inline constexpr std::u16string_view kRecordEnd = u"\r\n";

// Flag 1 loads `compo` into `grid` (the loader's own rules: one leading CR LF skipped, an
// empty first field dropped, lines without "|" kept as empty records, the field bound
// widened as lines need it and never lowered). Any other flag writes `grid` out into
// `compo` and empties the cells it wrote. Failures are reported through `ui` and not
// passed on: a table without dimensions, or one that cannot be written, shows failure 9
// and is left as it was.
void loadOrWriteRecords(std::u16string& compo, RecordGrid& grid, std::int16_t flag,
                        UserInterface& ui);

// The number of non-overlapping occurrences of `search` in `source`, found from the
// left, case-sensitively; 0 when either is empty.
[[nodiscard]] std::int32_t countOccurrences(std::u16string_view source, std::u16string_view search);

}  // namespace qjbconv::records

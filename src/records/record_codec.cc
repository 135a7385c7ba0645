#include "records/record_codec.h"

#include <new>

#include "base/failure.h"
#include "text/edit.h"

namespace qjbconv::records {
namespace {

using std::u16string_view;

void report(UserInterface& ui, int number) {
  ui.showMessage(standardDescription(number));
}

void storeField(RecordGrid& grid, std::int32_t field, std::int32_t record, u16string_view value) {
  // Field numbers grow one at a time, so a line that outgrows the table widens it by
  // exactly one field each time.
  if (field > grid.fieldBound()) grid.widen();
  auto& cell = grid.cell(field, record);
  cell.assign(value);
  if (cell.find(kBreakMarker) != std::u16string::npos) {
    cell = text::replaceAll(cell, std::u16string(1, kBreakMarker), kRecordEnd);
  }
}

// Offsets below are 0-based; each mirrors the loader's 1-based cursor minus one.
void loadLine(RecordGrid& grid, std::int32_t record, u16string_view line) {
  std::int32_t field = 0;
  std::size_t fieldStart = 0;
  for (auto separator = line.find(kFieldSeparator); separator != u16string_view::npos;
       separator = line.find(kFieldSeparator, fieldStart)) {
    // A separator at the very start ends an empty first field, which is dropped.
    if (separator > 0)
      storeField(grid, ++field, record, line.substr(fieldStart, separator - fieldStart));
    fieldStart = separator + 1;
  }
}

void load(std::u16string& compo, RecordGrid& grid) {
  if (compo.empty()) return;
  const auto firstEnd = compo.find(kRecordEnd);
  const u16string_view firstLine = firstEnd == std::u16string::npos
                                       ? u16string_view()
                                       : u16string_view(compo).substr(0, firstEnd + 1);
  std::int32_t fieldCount = countOccurrences(firstLine, u"|");
  if (fieldCount < grid.fieldBound()) fieldCount = grid.fieldBound();
  grid.recreate(fieldCount, grid.recordBound());
  if (compo.find(kFieldSeparator) == std::u16string::npos) return;
  if (compo.starts_with(kRecordEnd)) compo.erase(0, kRecordEnd.size());
  grid.reserveRecords(countOccurrences(compo, kRecordEnd));

  std::int32_t record = 0;
  std::size_t lineStart = 0;
  for (auto lineEnd = compo.find(kRecordEnd); lineEnd != std::u16string::npos;
       lineEnd = compo.find(kRecordEnd, lineStart)) {
    if (++record > grid.recordBound()) grid.appendRecord();
    loadLine(grid, record, u16string_view(compo).substr(lineStart, lineEnd - lineStart));
    lineStart = lineEnd + kRecordEnd.size();
  }
}

bool isBlank(const std::u16string& cell) {
  return cell.find_first_not_of(u' ') == std::u16string::npos;
}

void write(std::u16string& compo, RecordGrid& grid) {
  compo.clear();
  const std::int32_t fieldBound = grid.fieldBound();
  const std::int32_t recordBound = grid.recordBound();
  // The first record would read field 1, which a table of field bound 0 lacks.
  if (fieldBound == 0 && recordBound >= 1) throw Failure(failures::kSubscriptOutOfRange);

  const std::u16string separatorsOnly = text::repeat(fieldBound, kFieldSeparator);
  std::u16string line;
  const RecordGrid& cells = grid;
  for (std::int32_t record = 1; record <= recordBound; ++record) {
    std::int32_t lastField = 0;
    for (std::int32_t field = fieldBound; field >= 1; --field) {
      if (!isBlank(cells.cell(field, record))) {
        lastField = field;
        break;
      }
    }
    // An empty first field would be dropped by the loader; one space keeps its place.
    if (lastField > 1 && cells.cell(1, record).empty()) grid.cell(1, record) = u" ";

    line.clear();
    for (std::int32_t field = 1; field <= lastField; ++field) {
      auto& cell = grid.cell(field, record);
      if (cell.find(kRecordEnd) != std::u16string::npos) {
        line += text::replaceAll(cell, kRecordEnd, std::u16string(1, kBreakMarker));
      } else {
        line += cell;
      }
      line += kFieldSeparator;
      cell.clear();
    }
    if (!line.empty() && line != separatorsOnly) {
      if (!compo.empty()) compo += kRecordEnd;
      compo += line;
    }
  }
  compo += kRecordEnd;
}

}  // namespace

void loadOrWriteRecords(std::u16string& compo, RecordGrid& grid, std::int16_t flag,
                        UserInterface& ui) {
  // A failure ends the operation after its message: the only one a dimensioned table
  // can meet is running out of memory, and a table without dimensions cannot be read.
  try {
    if (flag == 1) {
      load(compo, grid);
    } else {
      write(compo, grid);
    }
  } catch (const Failure& failure) {
    report(ui, failure.number());
  } catch (const std::bad_alloc&) {
    report(ui, failures::kOutOfMemory);
  }
}

std::int32_t countOccurrences(u16string_view source, u16string_view search) {
  if (search.empty()) return 0;
  std::int32_t count = 0;
  for (auto at = source.find(search); at != u16string_view::npos;
       at = source.find(search, at + search.size())) {
    ++count;
  }
  return count;
}

}  // namespace qjbconv::records

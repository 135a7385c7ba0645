// The record text loader and writer.
//
// Properties:
// - loading any text into a dimensioned table never fails (no message), keeps at least
//   the table's former bounds, and fills fields 1.. of records 1.. only;
// - writing a table and loading the text back gives the same cells, under the writer's
//   own rules: a record whose cells are all blank (spaces only) is not written, so the
//   records behind it move up; blank cells behind a record's last non-blank one are not
//   written and come back empty; an empty first field of a record that has later fields
//   is written as one space, which the loader would otherwise drop. Cells hold no "|"
//   and no character 1 (the format's separator and break marker); CR LF inside a cell
//   comes back as CR LF.
//
// Input: byte 0 picks load-only or round trip and the table's bounds; the rest is the
// text to load, or the cells, one byte per character over a small alphabet, 0xFF
// ending a cell.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "fuzz_check.h"
#include "records/record_codec.h"
#include "records/record_grid.h"

namespace {

using qjbconv::RecordGrid;
using qjbconv::records::loadOrWriteRecords;

bool isBlank(const std::u16string& cell) {
  return cell.find_first_not_of(u' ') == std::u16string::npos;
}

void loadAnyText(std::uint8_t knobs, const std::uint8_t* data, std::size_t size) {
  // Every byte a character, with the format's own characters made likely.
  static const char16_t kNear[] = {u'|', u'\r', u'\n', u'\x01', u' ', u'a'};
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += data[i] < 0xC0 ? kNear[data[i] % 6] : static_cast<char16_t>(data[i] << 4);
  }
  const std::int32_t fields = knobs & 7, records = (knobs >> 3) & 7;
  RecordGrid grid(fields, records);
  qjbconv::testing::FakeUserInterface ui;
  loadOrWriteRecords(text, grid, 1, ui);
  FUZZ_CHECK(ui.messages.empty());
  FUZZ_CHECK(grid.fieldBound() >= fields && grid.recordBound() >= records);
  for (std::int32_t f = 0; f <= grid.fieldBound(); ++f) FUZZ_CHECK(grid.cell(f, 0).empty());
  for (std::int32_t r = 0; r <= grid.recordBound(); ++r) FUZZ_CHECK(grid.cell(0, r).empty());
}

void roundTrip(std::uint8_t knobs, const std::uint8_t* data, std::size_t size) {
  static const char16_t kAlphabet[] = {u' ', u'a', u'\r', u'\n', u'Z', u'\x263A', u'\t'};
  const std::int32_t fields = 1 + (knobs & 7), records = 1 + ((knobs >> 3) & 7);
  RecordGrid grid(fields, records);
  std::size_t i = 0;
  for (std::int32_t r = 1; r <= records; ++r) {
    for (std::int32_t f = 1; f <= fields; ++f) {
      for (; i < size && data[i] != 0xFF; ++i) grid.cell(f, r) += kAlphabet[data[i] % 7];
      ++i;
    }
  }
  // Where each cell must come back, by the writer's rules.
  RecordGrid expected(fields, records);
  std::int32_t written = 0;
  for (std::int32_t r = 1; r <= records; ++r) {
    std::int32_t last = 0;
    for (std::int32_t f = 1; f <= fields; ++f) {
      if (!isBlank(grid.cell(f, r))) last = f;
    }
    if (last == 0) continue;
    ++written;
    for (std::int32_t f = 1; f <= last; ++f) expected.cell(f, written) = grid.cell(f, r);
    if (last > 1 && expected.cell(1, written).empty()) expected.cell(1, written) = u" ";
  }

  qjbconv::testing::FakeUserInterface ui;
  std::u16string text;
  loadOrWriteRecords(text, grid, 0, ui);
  FUZZ_CHECK(ui.messages.empty());
  RecordGrid loaded(fields, records);
  loadOrWriteRecords(text, loaded, 1, ui);
  FUZZ_CHECK(ui.messages.empty());
  FUZZ_CHECK(loaded.fieldBound() == fields && loaded.recordBound() == records);
  for (std::int32_t r = 1; r <= records; ++r) {
    for (std::int32_t f = 1; f <= fields; ++f) FUZZ_CHECK(loaded.cell(f, r) == expected.cell(f, r));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] & 0x80) {
    roundTrip(data[0], data + 1, size - 1);
  } else {
    loadAnyText(data[0], data + 1, size - 1);
  }
  return 0;
}

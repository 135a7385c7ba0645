#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

namespace qjbconv {

// A two-dimensional, resizable table of text cells indexed (field, record), both
// dimensions starting at 0. A table made with `RecordGrid()` has no dimensions yet: every
// bound and cell access raises failure 9, as does any index outside the bounds.
//
// Cells are stored record by record and allocated as they are first written, so that
// widening by one field costs constant time whatever the table holds.
class RecordGrid {
 public:
  RecordGrid();
  RecordGrid(std::int32_t fieldBound, std::int32_t recordBound);
  RecordGrid(const RecordGrid& other);
  RecordGrid& operator=(const RecordGrid& other);
  // A table moved from has no dimensions.
  RecordGrid(RecordGrid&& other) noexcept;
  RecordGrid& operator=(RecordGrid&& other) noexcept;
  ~RecordGrid();

  [[nodiscard]] bool hasDimensions() const noexcept { return dimensioned_; }
  [[nodiscard]] std::int32_t fieldBound() const;
  [[nodiscard]] std::int32_t recordBound() const;

  std::u16string& cell(std::int32_t field, std::int32_t record);
  [[nodiscard]] const std::u16string& cell(std::int32_t field, std::int32_t record) const;

  // New bounds; every cell is empty afterwards.
  void recreate(std::int32_t fieldBound, std::int32_t recordBound);
  // Raises the record bound by one; the new record is empty.
  void appendRecord();
  // Raises the field bound by one; every cell keeps its place, the new field row is empty.
  void widen();
  // Makes room for `records` records to be appended without moving the table; the
  // bounds do not change.
  void reserveRecords(std::int32_t records);

 private:
  void check(std::int32_t field, std::int32_t record) const;

  using Record = std::pmr::vector<std::u16string>;

  bool dimensioned_ = false;
  std::int32_t fieldBound_ = 0;
  // Records take their cell arrays from one arena, released as a whole when the table is
  // re-created: a load allocates one array per line, and a table has many lines.
  std::unique_ptr<std::pmr::monotonic_buffer_resource> arena_;
  std::vector<Record> records_;
};

}  // namespace qjbconv

#include "records/record_grid.h"

#include <algorithm>
#include <utility>

#include "base/failure.h"

namespace qjbconv {
namespace {

const std::u16string& emptyCell() {
  static const std::u16string empty;
  return empty;
}

}  // namespace

RecordGrid::RecordGrid() : arena_(std::make_unique<std::pmr::monotonic_buffer_resource>()) {}

RecordGrid::RecordGrid(std::int32_t fieldBound, std::int32_t recordBound) : RecordGrid() {
  recreate(fieldBound, recordBound);
}

RecordGrid::RecordGrid(const RecordGrid& other) : RecordGrid() {
  *this = other;
}

RecordGrid::RecordGrid(RecordGrid&& other) noexcept
    : dimensioned_(std::exchange(other.dimensioned_, false)),
      fieldBound_(std::exchange(other.fieldBound_, 0)),
      arena_(std::move(other.arena_)),
      records_(std::move(other.records_)) {
  other.records_.clear();
}

RecordGrid& RecordGrid::operator=(RecordGrid&& other) noexcept {
  if (this == &other) return *this;
  // Cells go before the arena they live in.
  records_ = std::move(other.records_);
  arena_ = std::move(other.arena_);
  dimensioned_ = std::exchange(other.dimensioned_, false);
  fieldBound_ = std::exchange(other.fieldBound_, 0);
  other.records_.clear();
  return *this;
}

RecordGrid::~RecordGrid() {
  records_.clear();
}

RecordGrid& RecordGrid::operator=(const RecordGrid& other) {
  if (this == &other) return *this;
  std::vector<Record> records;
  auto arena = std::make_unique<std::pmr::monotonic_buffer_resource>();
  records.reserve(other.records_.size());
  for (const auto& record : other.records_)
    records.emplace_back(record.begin(), record.end(), arena.get());
  records_.clear();
  records_ = std::move(records);
  arena_ = std::move(arena);
  dimensioned_ = other.dimensioned_;
  fieldBound_ = other.fieldBound_;
  return *this;
}

std::int32_t RecordGrid::fieldBound() const {
  if (!dimensioned_) throw Failure(failures::kSubscriptOutOfRange);
  return fieldBound_;
}

std::int32_t RecordGrid::recordBound() const {
  if (!dimensioned_) throw Failure(failures::kSubscriptOutOfRange);
  return static_cast<std::int32_t>(records_.size()) - 1;
}

void RecordGrid::check(std::int32_t field, std::int32_t record) const {
  if (!dimensioned_ || field < 0 || field > fieldBound_ || record < 0 ||
      record >= static_cast<std::int32_t>(records_.size())) {
    throw Failure(failures::kSubscriptOutOfRange);
  }
}

std::u16string& RecordGrid::cell(std::int32_t field, std::int32_t record) {
  check(field, record);
  auto& fields = records_[static_cast<std::size_t>(record)];
  if (static_cast<std::size_t>(field) >= fields.size()) {
    // A record is usually filled field by field: make room for all of it at once.
    // Growth stays geometric when a long line widens the table one field at a time.
    if (fields.capacity() <= static_cast<std::size_t>(field)) {
      fields.reserve(std::max(static_cast<std::size_t>(fieldBound_) + 1, 2 * fields.capacity()));
    }
    fields.resize(static_cast<std::size_t>(field) + 1);
  }
  return fields[static_cast<std::size_t>(field)];
}

const std::u16string& RecordGrid::cell(std::int32_t field, std::int32_t record) const {
  check(field, record);
  const auto& fields = records_[static_cast<std::size_t>(record)];
  return static_cast<std::size_t>(field) < fields.size() ? fields[static_cast<std::size_t>(field)]
                                                         : emptyCell();
}

void RecordGrid::recreate(std::int32_t fieldBound, std::int32_t recordBound) {
  if (fieldBound < 0 || recordBound < 0) throw Failure(failures::kSubscriptOutOfRange);
  records_.clear();
  records_.shrink_to_fit();
  arena_ = std::make_unique<std::pmr::monotonic_buffer_resource>();
  records_.reserve(static_cast<std::size_t>(recordBound) + 1);
  for (std::int32_t r = 0; r <= recordBound; ++r) records_.emplace_back(arena_.get());
  fieldBound_ = fieldBound;
  dimensioned_ = true;
}

void RecordGrid::appendRecord() {
  if (!dimensioned_) throw Failure(failures::kSubscriptOutOfRange);
  records_.emplace_back(arena_.get());
}

void RecordGrid::reserveRecords(std::int32_t records) {
  if (records > 0) records_.reserve(static_cast<std::size_t>(records) + 1);
}

void RecordGrid::widen() {
  if (!dimensioned_) throw Failure(failures::kSubscriptOutOfRange);
  ++fieldBound_;
}

}  // namespace qjbconv

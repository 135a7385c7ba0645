#include "records/record_grid.h"

#include "platform/failure.h"

namespace qjbconv {
namespace {

const std::u16string& emptyCell() {
  static const std::u16string empty;
  return empty;
}

}  // namespace

RecordGrid::RecordGrid(std::int32_t fieldBound, std::int32_t recordBound) {
  recreate(fieldBound, recordBound);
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
  if (static_cast<std::size_t>(field) >= fields.size()) fields.resize(static_cast<std::size_t>(field) + 1);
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
  records_.resize(static_cast<std::size_t>(recordBound) + 1);
  fieldBound_ = fieldBound;
  dimensioned_ = true;
}

void RecordGrid::appendRecord() {
  if (!dimensioned_) throw Failure(failures::kSubscriptOutOfRange);
  records_.emplace_back();
}

void RecordGrid::widen() {
  if (!dimensioned_) throw Failure(failures::kSubscriptOutOfRange);
  ++fieldBound_;
}

}  // namespace qjbconv

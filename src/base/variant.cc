#include "base/variant.h"

#include <utility>

#include <cmath>
#include <cstdio>
#include <string>

#include "base/failure.h"
#include "base/number_text.h"

namespace qjbconv {
namespace {

std::u16string widen(const std::string& ascii) {
  return {ascii.begin(), ascii.end()};
}

// Up to 15 significant digits, as the automation runtime prints a double; exponents
// are written "1E+20".
std::u16string doubleText(double value) {
  if (std::isnan(value)) return u"NaN";
  if (std::isinf(value)) return value < 0 ? u"-Infinity" : u"Infinity";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text = buffer;
  auto e = text.find('E');
  if (e != std::string::npos) {
    // "1E+020" style padding does not occur with glibc, but strip leading zeros anyway.
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    char sign = exponent[0];
    std::string digits = exponent.substr(1);
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    text = mantissa + "E" + sign + digits;
  }
  if (text == "-0") text = "0";
  return widen(text);
}

}  // namespace

Variant::Variant(Kind kind, Value value) : kind_(kind), value_(std::move(value)) {}

Variant Variant::null() {
  return Variant(Kind::kNull, {});
}

Variant Variant::boolean(bool value) {
  return Variant(Kind::kBoolean, value);
}

Variant Variant::integer16(int16_t value) {
  return Variant(Kind::kInteger16, value);
}

Variant Variant::integer32(int32_t value) {
  return Variant(Kind::kInteger32, value);
}

Variant Variant::number(double value) {
  return Variant(Kind::kDouble, value);
}

Variant Variant::text(std::u16string value) {
  return Variant(Kind::kText, std::move(value));
}

Variant Variant::object(std::shared_ptr<AutomationObject> value) {
  return Variant(Kind::kObject, std::move(value));
}

Variant Variant::missing() {
  return Variant(Kind::kMissing, {});
}

Variant Variant::byRef() const {
  Variant v = *this;
  v.byReference_ = true;
  return v;
}

bool Variant::asBoolean() const {
  switch (kind_) {
    case Kind::kBoolean:
      return std::get<bool>(value_);
    case Kind::kInteger16:
      return std::get<int16_t>(value_) != 0;
    case Kind::kInteger32:
      return std::get<int32_t>(value_) != 0;
    case Kind::kDouble:
      return std::get<double>(value_) != 0;
    case Kind::kEmpty:
      return false;
    default:
      throw Failure(failures::kTypeMismatch);
  }
}

int16_t Variant::asInteger16() const {
  if (kind_ == Kind::kInteger16) return std::get<int16_t>(value_);
  throw Failure(failures::kTypeMismatch);
}

int32_t Variant::asInteger32() const {
  switch (kind_) {
    case Kind::kInteger16:
      return std::get<int16_t>(value_);
    case Kind::kInteger32:
      return std::get<int32_t>(value_);
    default:
      throw Failure(failures::kTypeMismatch);
  }
}

double Variant::asDouble() const {
  switch (kind_) {
    case Kind::kInteger16:
      return std::get<int16_t>(value_);
    case Kind::kInteger32:
      return std::get<int32_t>(value_);
    case Kind::kDouble:
      return std::get<double>(value_);
    default:
      throw Failure(failures::kTypeMismatch);
  }
}

const std::u16string& Variant::asText() const {
  if (kind_ != Kind::kText) throw Failure(failures::kTypeMismatch);
  return std::get<std::u16string>(value_);
}

const std::shared_ptr<AutomationObject>& Variant::asObject() const {
  if (kind_ != Kind::kObject) throw Failure(failures::kTypeMismatch);
  return std::get<std::shared_ptr<AutomationObject>>(value_);
}

std::u16string Variant::toText() const {
  switch (kind_) {
    case Kind::kEmpty:
    case Kind::kNull:
      return {};
    case Kind::kBoolean:
      return std::get<bool>(value_) ? u"True" : u"False";
    case Kind::kInteger16:
      return numberText(std::get<int16_t>(value_));
    case Kind::kInteger32:
      return numberText(std::get<int32_t>(value_));
    case Kind::kDouble:
      return doubleText(std::get<double>(value_));
    case Kind::kText:
      return std::get<std::u16string>(value_);
    case Kind::kObject:
    case Kind::kMissing:
      break;
  }
  throw Failure(failures::kTypeMismatch);
}

bool operator==(const Variant& a, const Variant& b) {
  return a.kind_ == b.kind_ && a.byReference_ == b.byReference_ && a.value_ == b.value_;
}

const char* kindName(Variant::Kind kind) {
  switch (kind) {
    case Variant::Kind::kEmpty:
      return "empty";
    case Variant::Kind::kNull:
      return "null";
    case Variant::Kind::kBoolean:
      return "boolean";
    case Variant::Kind::kInteger16:
      return "integer16";
    case Variant::Kind::kInteger32:
      return "integer32";
    case Variant::Kind::kDouble:
      return "double";
    case Variant::Kind::kText:
      return "text";
    case Variant::Kind::kObject:
      return "object";
    case Variant::Kind::kMissing:
      return "missing";
  }
  return "?";
}

}  // namespace qjbconv

#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace qjbconv {

class AutomationObject;

// A value that crosses the late-bound automation boundary, or is handed to an operation
// that takes "a value of any kind". `byReference` records that the caller passes its own
// storage rather than a copy; a host that speaks a real automation protocol marks such
// arguments accordingly.
class Variant {
 public:
  enum class Kind {
    kEmpty,
    kNull,
    kBoolean,
    kInteger16,
    kInteger32,
    kDouble,
    kText,
    kObject,
    kMissing
  };

  Variant() = default;
  static Variant null();
  static Variant boolean(bool value);
  static Variant integer16(int16_t value);
  static Variant integer32(int32_t value);
  static Variant number(double value);
  static Variant text(std::u16string value);
  static Variant object(std::shared_ptr<AutomationObject> value);
  // An optional argument left out before one that is given, as late binding passes it
  // (the member then uses its default). It has no value: every reading of it fails 13.
  static Variant missing();

  // The same value, marked as passed by reference.
  [[nodiscard]] Variant byRef() const;

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] bool byReference() const noexcept { return byReference_; }

  [[nodiscard]] bool asBoolean() const;
  [[nodiscard]] int16_t asInteger16() const;
  [[nodiscard]] int32_t asInteger32() const;
  [[nodiscard]] double asDouble() const;
  [[nodiscard]] const std::u16string& asText() const;
  [[nodiscard]] const std::shared_ptr<AutomationObject>& asObject() const;

  // The text form: text as it is, empty for empty and null, "True"/"False", numbers in
  // their shortest decimal form. An object or a missing argument has no text form:
  // failure 13.
  [[nodiscard]] std::u16string toText() const;

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  using Value = std::variant<std::monostate, bool, int16_t, int32_t, double, std::u16string,
                             std::shared_ptr<AutomationObject>>;
  // Every factory makes its value through this one constructor.
  Variant(Kind kind, Value value);

  Kind kind_ = Kind::kEmpty;
  bool byReference_ = false;
  Value value_;
};

[[nodiscard]] const char* kindName(Variant::Kind kind);

}  // namespace qjbconv

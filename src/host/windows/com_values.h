#pragma once

#include <windows.h>
// windows.h first: the COM headers build on it.
#include <oleauto.h>

#include <functional>
#include <string>
#include <vector>

#include "base/variant.h"

namespace qjbconv::windows {

[[nodiscard]] std::u16string fromBstr(BSTR text);

// Arguments in the layout IDispatch::Invoke wants: last argument first. A value passed
// by reference points into storage owned here.
class Arguments {
 public:
  explicit Arguments(const std::vector<Variant>& values);
  ~Arguments();
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  VARIANT* data() { return passed_.empty() ? nullptr : passed_.data(); }
  [[nodiscard]] UINT count() const { return static_cast<UINT>(passed_.size()); }

 private:
  void clear();

  std::vector<VARIANT> storage_;
  std::vector<VARIANT> passed_;
};

// What a call's result is as a value of ours; an object becomes what `object` makes of
// its interface (a reference it takes over).
[[nodiscard]] Variant fromVariant(VARIANT& value, const std::function<Variant(IDispatch*)>& object);

}  // namespace qjbconv::windows

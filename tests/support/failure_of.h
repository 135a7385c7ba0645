#pragma once

#include <functional>

#include "base/failure.h"

namespace qjbconv::testing {

// The number of the failure that `action` raises, or 0 when it raises none.
inline int failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.number();
  }
  return 0;
}

}  // namespace qjbconv::testing

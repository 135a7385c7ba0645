#pragma once

#include <optional>

#include "base/failure.h"

namespace qjbconv {

// Runs `action` on every item, also after one of them failed, then raises the first
// failure met, whole (its number, context and cause): deleting a set of matches goes as
// far as it can and still says why it did not finish.
template <class Items, class Action>
void forEachKeepingFirstFailure(const Items& items, Action action) {
  std::optional<Failure> first;
  for (const auto& item : items) {
    try {
      action(item);
    } catch (const Failure& failure) {
      if (!first) first = failure;
    }
  }
  if (first) throw *first;
}

}  // namespace qjbconv

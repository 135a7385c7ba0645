#pragma once

#include "base/failure.h"

namespace qjbconv {

// Runs `action` on every item, also after one of them failed, then raises the first
// failure met: deleting a set of matches goes as far as it can and still says why it
// did not finish.
template <class Items, class Action>
void forEachKeepingFirstFailure(const Items& items, Action action) {
  int firstFailure = 0;
  for (const auto& item : items) {
    try {
      action(item);
    } catch (const Failure& failure) {
      if (firstFailure == 0) firstFailure = failure.number();
    }
  }
  if (firstFailure != 0) throw Failure(firstFailure);
}

}  // namespace qjbconv

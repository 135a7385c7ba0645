#pragma once

#include <string>

namespace qjbconv {

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // Shows a message with an OK button only and returns when it has been dismissed; where
  // the caller reads the program's standard error, or nobody could see a window, the
  // host says it as `tellCaller` does instead.
  virtual void showMessage(const std::u16string& text) = 0;

  // Tells whoever started the program, without waiting for anyone, why a job was not
  // done: one line on standard error, where the caller gave the program one (on Windows a
  // windowless program has none unless its caller passed it; then the exit status tells).
  virtual void tellCaller(const std::u16string& line) = 0;
};

}  // namespace qjbconv

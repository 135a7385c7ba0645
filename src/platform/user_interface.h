#pragma once

#include <string>

namespace qjbconv {

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // Shows a message with an OK button only and returns when it has been dismissed.
  virtual void showMessage(const std::u16string& text) = 0;

  // Tells whoever started the program, without waiting for anyone, why a job was not
  // done: one line on standard error on POSIX; nothing on Windows, where a windowless
  // program has nowhere to say it and its exit status tells.
  virtual void tellCaller(const std::u16string& line) = 0;
};

}  // namespace qjbconv

#pragma once

#include <string>

namespace qjbconv {

class UserInterface {
 public:
  virtual ~UserInterface() = default;

  // Shows a message with an OK button only and returns when it has been dismissed.
  virtual void showMessage(const std::u16string& text) = 0;
};

}  // namespace qjbconv

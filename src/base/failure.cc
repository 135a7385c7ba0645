#include "base/failure.h"

#include <utility>

namespace qjbconv {
namespace {

std::string narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace

Failure::Failure(int number) : Failure(number, standardDescription(number)) {}

Failure::Failure(int number, std::u16string description)
    : number_(number), description_(std::move(description)) {
  describe();
}

Failure& Failure::in(std::u16string context) & {
  context_ = std::move(context);
  describe();
  return *this;
}

Failure&& Failure::in(std::u16string context) && {
  return std::move(in(std::move(context)));
}

Failure& Failure::because(std::u16string cause) & {
  cause_ = std::move(cause);
  describe();
  return *this;
}

Failure&& Failure::because(std::u16string cause) && {
  return std::move(because(std::move(cause)));
}

Failure& Failure::as(Ending ending) & {
  ending_ = ending;
  return *this;
}

Failure&& Failure::as(Ending ending) && {
  return std::move(as(ending));
}

std::u16string Failure::explanation() const {
  if (context_.empty()) return cause_.empty() ? description_ : cause_;
  return cause_.empty() ? context_ : context_ + u": " + cause_;
}

void Failure::describe() {
  what_ = "failure " + std::to_string(number_) + ": " + narrow(explanation());
}

std::u16string standardDescription(int number) {
  switch (number) {
    case 5:
      return u"Invalid procedure call or argument";
    case 6:
      return u"Overflow";
    case 7:
      return u"Out of memory";
    case 9:
      return u"Subscript out of range";
    case 13:
      return u"Type mismatch";
    case 14:
      return u"Out of string space";
    case 51:
      return u"Internal error";
    case 52:
      return u"Bad file name or number";
    case 53:
      return u"File not found";
    case 55:
      return u"File already open";
    case 57:
      return u"Device I/O error";
    case 58:
      return u"File already exists";
    case 61:
      return u"Disk full";
    case 62:
      return u"Input past end of file";
    case 67:
      return u"Too many files";
    case 68:
      return u"Device unavailable";
    case 70:
      return u"Permission denied";
    case 71:
      return u"Disk not ready";
    case 75:
      return u"Path/File access error";
    case 76:
      return u"Path not found";
    case 429:
      return u"ActiveX component can't create object";
    case 438:
      return u"Object doesn't support this property or method";
    case 440:
      return u"Automation error";
    default:
      return u"Application-defined or object-defined error";
  }
}

}  // namespace qjbconv

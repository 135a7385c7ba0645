#pragma once

#include <stdexcept>
#include <string>

namespace qjbconv {

// The one exception type of the core. A failure carries the runtime number that the
// behaviour of each operation is defined by, the standard description for it, and, where
// the code that raised it knew them, what it concerns and why: the context ("the
// temporary folder /tmp/x", "cannot read the job file /app/WORK.QJB") and the cause, in
// the words of whoever refused (the system's error text, the engine's own message).
// Callers decide by the number, and by the kind of end it reports where it reports one;
// people read the explanation.
class Failure : public std::exception {
 public:
  // The end of the work that a failure reports, for the callers that act on it (a spare
  // that went away is replaced by a cold conversion; a limit reached is the run's own; a
  // spare's engine that did not answer a step of its warm-up in time is replaced; an
  // engine that could not be started is told as such, once).
  enum class Ending { kNone, kEngineEnded, kTimeLimit, kMemoryLimit, kUnanswered, kNotStarted };

  explicit Failure(int number);
  Failure(int number, std::u16string description);

  [[nodiscard]] int number() const noexcept { return number_; }
  [[nodiscard]] const std::u16string& description() const noexcept { return description_; }
  [[nodiscard]] const std::u16string& context() const noexcept { return context_; }
  [[nodiscard]] const std::u16string& cause() const noexcept { return cause_; }
  [[nodiscard]] Ending ending() const noexcept { return ending_; }
  const char* what() const noexcept override { return what_.c_str(); }

  // Sets what the failure concerns; the number stays.
  Failure& in(std::u16string context) &;
  Failure&& in(std::u16string context) &&;
  // Sets why, in the words of the system or the engine that refused.
  Failure& because(std::u16string cause) &;
  Failure&& because(std::u16string cause) &&;
  // Sets the kind of end it reports.
  Failure& as(Ending ending) &;
  Failure&& as(Ending ending) &&;

  // "context: cause", or whichever of the two is known; the description when neither is.
  [[nodiscard]] std::u16string explanation() const;

 private:
  void describe();

  int number_;
  std::u16string description_;
  std::u16string context_;
  std::u16string cause_;
  Ending ending_ = Ending::kNone;
  std::string what_;
};

// The standard description of a failure number ("Overflow" for 6, ...); an unknown
// number gives "Application-defined or object-defined error".
[[nodiscard]] std::u16string standardDescription(int number);

// Failure numbers used across the system.
namespace failures {
inline constexpr int kInvalidCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kOutOfStringSpace = 14;
inline constexpr int kInternalError = 51;
inline constexpr int kBadFileName = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIo = 57;
inline constexpr int kFileExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kPathFileAccess = 75;
inline constexpr int kPathNotFound = 76;
inline constexpr int kCannotCreateObject = 429;
inline constexpr int kMemberNotSupported = 438;
inline constexpr int kAutomationError = 440;
}  // namespace failures

}  // namespace qjbconv

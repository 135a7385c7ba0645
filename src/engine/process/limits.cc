#include "engine/process/limits.h"

#include <unistd.h>

#include "base/number_text.h"
#include "base/time_limit.h"

namespace qjbconv::engine {

EngineLimits limitsFromEnvironment() {
  EngineLimits limits;
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    const auto halfMiB = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) /
                         2 / (1024 * 1024);
    if (halfMiB > 0 && halfMiB < limits.memoryMiB) limits.memoryMiB = halfMiB;
  }
  limits.time = conversionTimeLimit();
  if (const auto mib =
          positiveWholeNumberFromEnvironment("QJBCONV_MEMORY_LIMIT", kLargestMemoryLimitMiB))
    limits.memoryMiB = *mib;
  return limits;
}

std::u16string timeLimitReached(const EngineLimits& limits) {
  return qjbconv::timeLimitReached(limits.time);
}

std::u16string memoryLimitReached(const EngineLimits& limits) {
  return u"memory limit of " + numberText(static_cast<std::int64_t>(limits.memoryMiB)) +
         u" MiB reached";
}

Failure timeLimitFailure(const EngineLimits& limits) {
  return Failure(failures::kAutomationError, timeLimitReached(limits))
      .as(Failure::Ending::kTimeLimit);
}

Failure memoryLimitFailure(const EngineLimits& limits) {
  return Failure(failures::kAutomationError, memoryLimitReached(limits))
      .as(Failure::Ending::kMemoryLimit);
}

Failure unansweredFailure(std::chrono::seconds bound) {
  return Failure(failures::kAutomationError,
                 u"the engine did not answer within " + numberText(bound.count()) + u" s")
      .as(Failure::Ending::kUnanswered);
}

Failure engineEndedFailure() {
  return Failure(failures::kAutomationError, u"the engine ended unexpectedly")
      .as(Failure::Ending::kEngineEnded);
}

}  // namespace qjbconv::engine

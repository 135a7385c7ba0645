#include "engine/process/limits.h"

#include <signal.h>
#include <sys/resource.h>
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
  limits.inherited = posix::bindingLimits();
  if (const auto mib = positiveWholeNumberFromEnvironment(
          "QJBCONV_MEMORY_LIMIT", kLargestMemoryLimitMiB,
          {"MiB", std::to_string(limits.memoryMiB) + " is used"}))
    limits.memoryMiB = *mib;
  return limits;
}

std::u16string timeLimitReached(const EngineLimits& limits) {
  return qjbconv::timeLimitReached(limits.time);
}

std::u16string memoryLimitReached(const EngineLimits& limits) {
  return u"memory limit of " + numberText(static_cast<std::int64_t>(limits.memoryMiB)) +
         u" MiB reached (QJBCONV_MEMORY_LIMIT)";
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

std::optional<std::u16string> endByCallersLimit(int status,
                                                std::chrono::milliseconds processorTime) {
  const int signal = status > 128 ? status - 128 : 0;
  if (signal == 0) return std::nullopt;
  const auto processorSeconds = posix::boundOf(RLIMIT_CPU).soft;
  if (signal == SIGXCPU ||
      (processorSeconds != posix::kUnlimited &&
       static_cast<std::uint64_t>(processorTime.count()) >= processorSeconds * 1000))
    return u"the engine was ended by " + posix::processorTimeLimitText();
  if (signal == SIGXFSZ) return u"the engine was ended by " + posix::fileSizeLimitText();
  for (const int resource : {RLIMIT_FSIZE, RLIMIT_AS, RLIMIT_DATA}) {
    if (posix::boundOf(resource).soft != posix::kUnlimited)
      return u"the engine ended unexpectedly under " + posix::limitText(resource);
  }
  return std::nullopt;
}

Failure engineEndedFailure(int status, std::chrono::milliseconds processorTime) {
  if (auto limit = endByCallersLimit(status, processorTime))
    return Failure(failures::kAutomationError, *limit).as(Failure::Ending::kEngineEnded);
  return engineEndedFailure();
}

std::optional<Failure> callersLimitBelowNeeds(const posix::BindingLimits& inherited) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  const struct {
    int resource;
    std::uint64_t least;  // in `unit`s
    std::uint64_t unit;
    const char16_t* what;
    const char16_t* unitName;
  } needs[] = {
      {RLIMIT_NOFILE, kDescriptorsAnEngineNeeds, 1, u"open files", u""},
      {RLIMIT_AS, kAddressSpaceAnEngineNeedsMiB, kMiB, u"of address space", u" MiB"},
      {RLIMIT_DATA, kDataAnEngineNeedsMiB, kMiB, u"of data", u" MiB"},
      {RLIMIT_NPROC, kProcessesAnEngineNeeds, 1, u"processes", u""},
  };
  for (const auto& need : needs) {
    std::size_t at = 0;
    while (posix::kBindingResources[at] != need.resource) ++at;
    const std::uint64_t soft = inherited[at].soft;
    if (soft == posix::kUnlimited || soft / need.unit >= need.least) continue;
    const auto count = [&](std::uint64_t value) {
      return numberText(static_cast<std::int64_t>(value)) + need.unitName;
    };
    return std::move(Failure(failures::kCannotCreateObject)
                         .in(u"cannot start the engine")
                         .because(u"the caller's limit of " + count(soft / need.unit) + u" " +
                                  need.what + u" is below the " + count(need.least) +
                                  u" an engine needs")
                         .as(Failure::Ending::kNotStarted));
  }
  return std::nullopt;
}

}  // namespace qjbconv::engine

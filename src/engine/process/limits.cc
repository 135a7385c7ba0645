#include "engine/process/limits.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "base/number_text.h"

namespace qjbconv::engine {
namespace {

std::optional<std::uint64_t> positiveNumber(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  std::uint64_t value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9' || value > 1'000'000'000) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(*c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

}  // namespace

EngineLimits limitsFromEnvironment() {
  EngineLimits limits;
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    const auto halfMiB = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) /
                         2 / (1024 * 1024);
    if (halfMiB > 0 && halfMiB < limits.memoryMiB) limits.memoryMiB = halfMiB;
  }
  if (const auto seconds = positiveNumber("QJBCONV_TIMEOUT"))
    limits.time = std::chrono::seconds(*seconds);
  if (const auto mib = positiveNumber("QJBCONV_MEMORY_LIMIT")) limits.memoryMiB = *mib;
  return limits;
}

std::u16string timeLimitReached(const EngineLimits& limits) {
  return u"time limit of " + numberText(limits.time.count()) + u" s reached";
}

std::u16string memoryLimitReached(const EngineLimits& limits) {
  return u"memory limit of " + numberText(static_cast<std::int64_t>(limits.memoryMiB)) +
         u" MiB reached";
}

}  // namespace qjbconv::engine

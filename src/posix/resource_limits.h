#pragma once

#include <sys/resource.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qjbconv::posix {

// A resource limit as getrlimit tells it; kUnlimited for RLIM_INFINITY.
inline constexpr std::uint64_t kUnlimited = ~std::uint64_t{0};
struct ResourceBound {
  std::uint64_t soft = kUnlimited;
  std::uint64_t hard = kUnlimited;

  friend bool operator==(const ResourceBound&, const ResourceBound&) = default;
};

// The limits a caller sets that bind a conversion, in this order: what a process started
// from this one inherits.
inline constexpr std::array<int, 7> kBindingResources = {
    RLIMIT_FSIZE, RLIMIT_AS, RLIMIT_DATA, RLIMIT_CPU, RLIMIT_NOFILE, RLIMIT_NPROC, RLIMIT_CORE};
using BindingLimits = std::array<ResourceBound, kBindingResources.size()>;

// This process's own, as it has them now (one that cannot be read counts as unlimited).
[[nodiscard]] BindingLimits bindingLimits() noexcept;
[[nodiscard]] ResourceBound boundOf(int resource) noexcept;

// "the caller's file-size limit of 20000 bytes", "the caller's processor-time limit of 2 s",
// the same of the address space and the data segment: what a write that failed with
// EFBIG, or an engine that ended by the limit's signal or under it, ran into.
[[nodiscard]] std::u16string limitText(int resource);
[[nodiscard]] inline std::u16string fileSizeLimitText() {
  return limitText(RLIMIT_FSIZE);
}
[[nodiscard]] inline std::u16string processorTimeLimitText() {
  return limitText(RLIMIT_CPU);
}

}  // namespace qjbconv::posix

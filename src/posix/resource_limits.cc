#include "posix/resource_limits.h"

#include <string>

namespace qjbconv::posix {
namespace {

std::uint64_t valueOf(rlim_t limit) {
  return limit == RLIM_INFINITY ? kUnlimited : static_cast<std::uint64_t>(limit);
}

std::u16string softText(int resource) {
  const std::string digits = std::to_string(boundOf(resource).soft);
  return {digits.begin(), digits.end()};
}

}  // namespace

ResourceBound boundOf(int resource) noexcept {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) return {};
  return {valueOf(limit.rlim_cur), valueOf(limit.rlim_max)};
}

BindingLimits bindingLimits() noexcept {
  BindingLimits limits{};
  for (std::size_t i = 0; i < kBindingResources.size(); ++i)
    limits[i] = boundOf(kBindingResources[i]);
  return limits;
}

std::u16string limitText(int resource) {
  const char16_t* name = resource == RLIMIT_FSIZE  ? u"file-size"
                         : resource == RLIMIT_CPU  ? u"processor-time"
                         : resource == RLIMIT_AS   ? u"address-space"
                         : resource == RLIMIT_DATA ? u"data"
                                                   : u"resource";
  return u"the caller's " + std::u16string(name) + u" limit of " + softText(resource) +
         (resource == RLIMIT_CPU ? u" s" : u" bytes");
}

}  // namespace qjbconv::posix

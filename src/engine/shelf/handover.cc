#include "engine/shelf/handover.h"

#include <charconv>
#include <cstdint>
#include <limits>

#include "base/hex.h"
#include "base/time_limit.h"
#include "base/utf8.h"

namespace qjbconv::engine {
namespace {

std::string_view valueOf(std::string_view text, std::string_view name) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == '=')
      return line.substr(name.size() + 1);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

std::optional<std::uint64_t> positiveNumber(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value == 0)
    return std::nullopt;
  return value;
}

// Nothing for text that is not pairs of lower-case hex digits.
std::optional<std::string> fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    const auto high = std::string_view(kLowerHexDigits).find(hex[at]);
    const auto low = std::string_view(kLowerHexDigits).find(hex[at + 1]);
    if (high == std::string_view::npos || low == std::string_view::npos || hex[at] == '\0' ||
        hex[at + 1] == '\0')
      return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

constexpr std::string_view kEndNames[] = {"other",        "engine-ended", "time-limit",
                                          "memory-limit", "unanswered",   "not-started"};

// Any bytes (a path may hold a line break, or anything else but a zero) as text of one line.
std::string hex(std::string_view bytes) {
  return lowerHex({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

}  // namespace

std::string encodeDetails(const SpareDetails& details) {
  return "pipe=" + hex(details.pipeName) + "\npipefolder=" + hex(details.pipeFolder.native()) +
         "\npid=" + std::to_string(details.enginePid) +
         "\nscratch=" + hex(details.scratch.native()) +
         "\ntime=" + std::to_string(details.limits.time.count()) +
         "\nmemory=" + std::to_string(details.limits.memoryMiB) +
         "\nlocale=" + hex(details.localeAndZone) + "\n";
}

std::optional<SpareDetails> decodeDetails(std::string_view text) {
  const auto pipe = fromHex(valueOf(text, "pipe")), scratch = fromHex(valueOf(text, "scratch"));
  const auto pipeFolder = fromHex(valueOf(text, "pipefolder"));
  const auto locale = fromHex(valueOf(text, "locale"));
  const auto pid = positiveNumber(valueOf(text, "pid"));
  const auto time = positiveNumber(valueOf(text, "time"));
  const auto memory = positiveNumber(valueOf(text, "memory"));
  if (!pipe || pipe->empty() || !pipeFolder || !pipeFolder->starts_with('/') || !scratch ||
      scratch->empty() || !locale || !pid || *pid > std::numeric_limits<pid_t>::max() || !time ||
      *time > kLongestSettingSeconds || !memory || *memory > kLargestMemoryLimitMiB)
    return std::nullopt;
  SpareDetails details;
  details.pipeName = *pipe;
  details.pipeFolder = *pipeFolder;
  details.enginePid = static_cast<pid_t>(*pid);
  details.scratch = *scratch;
  details.limits.time = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(*time));
  details.limits.memoryMiB = *memory;
  details.localeAndZone = *locale;
  return details;
}

std::string encodeEnd(const Failure& end) {
  const auto kind = static_cast<std::size_t>(end.ending());
  return std::string(kEndNames[kind < std::size(kEndNames) ? kind : 0]) + " " +
         hex(toUtf8(end.description())) + "\n";
}

std::optional<Failure> decodeEnd(std::string_view line) {
  if (const auto end = line.find('\n'); end != std::string_view::npos) line = line.substr(0, end);
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto said = fromHex(line.substr(space + 1));
  if (!said) return std::nullopt;
  const auto reason = fromUtf8(*said);
  if (!reason || reason->empty()) return std::nullopt;
  for (std::size_t kind = 0; kind < std::size(kEndNames); ++kind) {
    if (line.substr(0, space) == kEndNames[kind])
      return Failure(failures::kAutomationError, *reason).as(static_cast<Failure::Ending>(kind));
  }
  return std::nullopt;
}

}  // namespace qjbconv::engine

#include "engine/shelf/handover.h"

#include <algorithm>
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

// "soft:hard" for each binding limit, in their order, separated by commas.
std::string limitsText(const posix::BindingLimits& limits) {
  std::string text;
  for (const auto& bound : limits) {
    if (!text.empty()) text += ',';
    text += std::to_string(bound.soft) + ':' + std::to_string(bound.hard);
  }
  return text;
}

std::optional<std::uint64_t> anyNumber(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
    return std::nullopt;
  return value;
}

// Nothing unless it holds exactly one pair for each limit.
std::optional<posix::BindingLimits> limitsFrom(std::string_view text) {
  posix::BindingLimits limits{};
  for (std::size_t i = 0; i < limits.size(); ++i) {
    const auto end = text.find(',');
    if ((end == std::string_view::npos) != (i + 1 == limits.size())) return std::nullopt;
    const std::string_view pair = text.substr(0, end);
    const auto colon = pair.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto soft = anyNumber(pair.substr(0, colon));
    const auto hard = anyNumber(pair.substr(colon + 1));
    if (!soft || !hard) return std::nullopt;
    limits[i] = {*soft, *hard};
    if (end != std::string_view::npos) text.remove_prefix(end + 1);
  }
  return limits;
}

}  // namespace

std::string encodeDetails(const SpareDetails& details) {
  return "time=" + std::to_string(details.limits.time.count()) +
         "\nmemory=" + std::to_string(details.limits.memoryMiB) +
         "\ninherited=" + limitsText(details.limits.inherited) +
         "\nlocale=" + hex(details.localeAndZone) + "\n";
}

std::optional<SpareDetails> decodeDetails(std::string_view text) {
  const auto locale = fromHex(valueOf(text, "locale"));
  const auto time = positiveNumber(valueOf(text, "time"));
  const auto memory = positiveNumber(valueOf(text, "memory"));
  const auto inherited = limitsFrom(valueOf(text, "inherited"));
  if (!locale || !time || *time > kLongestSettingSeconds || !memory ||
      *memory > kLargestMemoryLimitMiB || !inherited)
    return std::nullopt;
  SpareDetails details;
  details.limits.time = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(*time));
  details.limits.memoryMiB = *memory;
  details.limits.inherited = *inherited;
  details.localeAndZone = *locale;
  return details;
}

std::string encodeRequest(const ServedRequest& request) {
  if (request.kind == ServedRequest::Kind::kOpen) {
    return "request=open\nname=" + hex(request.name) +
           "\npassword=" + hex(toUtf8(request.password)) +
           "\noriginal=" + hex(request.original.native()) + "\n";
  }
  return "request=save\noutput=" + hex(request.output.native()) +
         "\ncode=" + std::to_string(request.code) + "\npdf=" + hex(request.pdf) + "\n";
}

std::optional<ServedRequest> decodeRequest(std::string_view text) {
  const auto kind = valueOf(text, "request");
  ServedRequest request;
  if (kind == "open") {
    const auto name = fromHex(valueOf(text, "name"));
    const auto original = fromHex(valueOf(text, "original"));
    const auto password = fromHex(valueOf(text, "password"));
    const auto decoded = password ? fromUtf8(*password) : std::nullopt;
    if (!name || !original || !original->starts_with('/') || !decoded) return std::nullopt;
    request.name = *name;
    request.original = *original;
    request.password = *decoded;
    return request;
  }
  if (kind != "save") return std::nullopt;
  const auto output = fromHex(valueOf(text, "output"));
  const auto digits = valueOf(text, "code");
  // Empty for a save that is not a PDF with settings.
  const auto pdf = fromHex(valueOf(text, "pdf"));
  std::int32_t code = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
  if (!output || !output->starts_with('/') || !pdf || digits.empty() || error != std::errc() ||
      end != digits.data() + digits.size())
    return std::nullopt;
  request.kind = ServedRequest::Kind::kSave;
  request.output = *output;
  request.code = code;
  request.pdf = *pdf;
  return request;
}

std::string encodeAnswer(const ServedAnswer& answer) {
  if (!answer.failure) return "answer=done\n";
  const Failure& failure = *answer.failure;
  const auto kind = static_cast<std::size_t>(failure.ending());
  return "answer=failed\nnumber=" + std::to_string(failure.number()) +
         "\nend=" + std::string(kEndNames[kind < std::size(kEndNames) ? kind : 0]) +
         "\ndescription=" + hex(toUtf8(failure.description())) +
         "\ncontext=" + hex(toUtf8(failure.context())) + "\ncause=" + hex(toUtf8(failure.cause())) +
         "\n";
}

std::optional<ServedAnswer> decodeAnswer(std::string_view text) {
  const auto answer = valueOf(text, "answer");
  if (answer == "done") return ServedAnswer{};
  if (answer != "failed") return std::nullopt;
  const auto number = positiveNumber(valueOf(text, "number"));
  const auto end = std::find(std::begin(kEndNames), std::end(kEndNames), valueOf(text, "end"));
  std::optional<std::u16string> words[3];
  const char* names[] = {"description", "context", "cause"};
  for (int i = 0; i < 3; ++i) {
    if (const auto bytes = fromHex(valueOf(text, names[i]))) words[i] = fromUtf8(*bytes);
    if (!words[i]) return std::nullopt;
  }
  if (!number || *number > std::numeric_limits<int>::max() || end == std::end(kEndNames) ||
      words[0]->empty())
    return std::nullopt;
  Failure failure(static_cast<int>(*number), *words[0]);
  if (!words[1]->empty()) failure.in(*words[1]);
  if (!words[2]->empty()) failure.because(*words[2]);
  failure.as(static_cast<Failure::Ending>(end - std::begin(kEndNames)));
  return ServedAnswer{std::move(failure)};
}

}  // namespace qjbconv::engine

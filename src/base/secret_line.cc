#include "base/secret_line.h"

#include "base/failure.h"
#include "base/number_text.h"

namespace qjbconv {

bool holdsALineEnd(std::string_view read) {
  return read.find_first_of("\r\n") != std::string_view::npos;
}

std::string_view secretFirstLine(std::string_view read, const std::u16string& file) {
  const std::size_t end = read.find_first_of("\r\n");
  if (end == std::string_view::npos && read.size() > kLongestSecret)
    throw Failure(failures::kOutOfStringSpace)
        .in(file)
        .because(u"its first line is longer than " +
                 numberText(static_cast<std::int64_t>(kLongestSecret)) + u" bytes");
  const std::string_view line = read.substr(0, end);
  if (line.empty())
    throw Failure(failures::kInputPastEnd).in(file).because(u"its first line is empty");
  return line;
}

}  // namespace qjbconv

#include "base/first_line.h"

namespace qjbconv {
namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

bool isUtf16(TextEncoding encoding) {
  return encoding == TextEncoding::kUtf16LittleEndian || encoding == TextEncoding::kUtf16BigEndian;
}

// Whether `start` may still grow into `mark`.
bool mayBecome(std::string_view start, std::string_view mark) {
  return start.size() < mark.size() && mark.starts_with(start);
}

}  // namespace

FirstLine::FirstLine(Ends ends, std::size_t longest) : ends_(ends), longest_(longest) {}

bool FirstLine::endsLine(char16_t unit) const {
  return unit == u'\r' || (unit == u'\n' && ends_ == Ends::kAlsoAtLineFeed);
}

bool FirstLine::take(std::string_view piece) {
  if (ended_ || tooLong_) return false;
  // At most three bytes wait here, the longest mark, until they tell whether it is one.
  while (!markKnown_ && !piece.empty()) {
    start_.push_back(piece.front());
    piece.remove_prefix(1);
    if (start_ == kUtf8Mark) {
      encoding_ = TextEncoding::kUtf8;
    } else if (start_ == kUtf16LittleEndianMark) {
      encoding_ = TextEncoding::kUtf16LittleEndian;
    } else if (start_ == kUtf16BigEndianMark) {
      encoding_ = TextEncoding::kUtf16BigEndian;
    } else if (mayBecome(start_, kUtf8Mark) || mayBecome(start_, kUtf16LittleEndianMark) ||
               mayBecome(start_, kUtf16BigEndianMark)) {
      continue;
    }
    markKnown_ = true;
    // Bytes that turned out to be no mark are the line's own.
    std::string own;
    if (encoding_ == TextEncoding::kUnmarked) own.swap(start_);
    start_.clear();
    if (!takeBytes(own)) return false;
  }
  return markKnown_ ? takeBytes(piece) : true;
}

bool FirstLine::kept(std::string_view bytes) {
  line_.append(bytes);
  if (line_.size() <= longest_) return true;
  tooLong_ = true;
  return false;
}

bool FirstLine::takeBytes(std::string_view piece) {
  if (!isUtf16(encoding_)) {
    const auto end = piece.find_first_of(ends_ == Ends::kAlsoAtLineFeed ? "\r\n" : "\r");
    if (!kept(piece.substr(0, end))) return false;
    ended_ = end != std::string_view::npos;
    return !ended_;
  }
  const bool little = encoding_ == TextEncoding::kUtf16LittleEndian;
  for (const char byte : piece) {
    // The second byte of a unit: the first is the last one kept.
    if (line_.size() % 2 == 1) {
      const auto first = static_cast<unsigned char>(line_.back());
      const auto second = static_cast<unsigned char>(byte);
      const auto unit =
          static_cast<char16_t>(little ? (second << 8) | first : (first << 8) | second);
      if (endsLine(unit)) {
        line_.pop_back();
        ended_ = true;
        return false;
      }
    }
    // A unit's first byte is kept before it is known to be no line end: the bound counts
    // whole units.
    line_.push_back(byte);
    if (line_.size() > longest_ && line_.size() % 2 == 0) {
      tooLong_ = true;
      return false;
    }
  }
  return true;
}

std::u16string FirstLine::utf16Text() const {
  std::u16string text;
  text.reserve(line_.size() / 2 + 1);
  const bool little = encoding_ == TextEncoding::kUtf16LittleEndian;
  std::size_t i = 0;
  for (; i + 1 < line_.size(); i += 2) {
    const auto a = static_cast<unsigned char>(line_[i]),
               b = static_cast<unsigned char>(line_[i + 1]);
    text.push_back(static_cast<char16_t>(little ? (b << 8) | a : (a << 8) | b));
  }
  if (i < line_.size()) text.push_back(u'\uFFFD');
  return text;
}

}  // namespace qjbconv

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qjbconv {

// What a text file's byte-order mark says it is written in; kUnmarked when it has none,
// and the host's own decoding applies.
enum class TextEncoding { kUnmarked, kUtf8, kUtf16LittleEndian, kUtf16BigEndian };

// The first line of a text file, gathered from its bytes as they are read: the mark, if
// any, tells the encoding; the line ends at the first carriage return, or also at a line
// feed where the host ends lines with one, in units of that encoding (so that a UTF-16
// file's line ends at its CR unit, not at a 0x0D byte within another character).
class FirstLine {
 public:
  enum class Ends { kAtCarriageReturn, kAlsoAtLineFeed };

  // `longest`: the most bytes of the line (after the mark) that are kept.
  FirstLine(Ends ends, std::size_t longest);

  // Takes the next bytes read. False once nothing more is needed: the line has ended, or
  // it is past `longest`.
  bool take(std::string_view piece);

  [[nodiscard]] bool tooLong() const { return tooLong_; }
  [[nodiscard]] TextEncoding encoding() const { return encoding_; }
  // The line's bytes, without the mark and the end (a file too short to tell whether it
  // has a mark has none: its bytes are the line).
  [[nodiscard]] const std::string& bytes() const { return markKnown_ ? line_ : start_; }
  // The line as text when the mark says UTF-16; an odd byte left at the end, which is no
  // whole unit, becomes U+FFFD.
  [[nodiscard]] std::u16string utf16Text() const;

 private:
  bool takeBytes(std::string_view piece);
  bool kept(std::string_view bytes);
  [[nodiscard]] bool endsLine(char16_t unit) const;

  Ends ends_;
  std::size_t longest_;
  TextEncoding encoding_ = TextEncoding::kUnmarked;
  std::string start_;  // the first bytes, until they tell whether there is a mark
  bool markKnown_ = false;
  bool ended_ = false;
  bool tooLong_ = false;
  std::string line_;
};

}  // namespace qjbconv

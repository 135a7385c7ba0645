// A file's first line gathered from its bytes: its mark tells UTF-8 or UTF-16 in either
// byte order, the line ends at a CR (or an LF where the host ends lines so) counted in
// the encoding's units, and however the bytes are split into reads the line is the same.
#include <gtest/gtest.h>

#include <string>

#include "base/first_line.h"
#include "base/utf8.h"

namespace qjbconv {
namespace {

using namespace std::string_literals;

struct Read {
  TextEncoding encoding;
  std::string bytes;
  std::u16string text;  // for UTF-16
  bool tooLong;
};

// The line as read in pieces of `pieceSize` bytes, stopping where the reader says.
Read readInPieces(const std::string& file, std::size_t pieceSize, FirstLine::Ends ends,
                  std::size_t longest = 1000) {
  FirstLine line(ends, longest);
  for (std::size_t at = 0; at < file.size(); at += pieceSize) {
    if (!line.take(std::string_view(file).substr(at, pieceSize))) break;
  }
  return {line.encoding(), line.bytes(), line.utf16Text(), line.tooLong()};
}

TEST(FirstLineTest, TheMarkTellsTheEncodingAndTheLineEndsAtAUnitOfIt) {
  const auto unmarked = TextEncoding::kUnmarked, utf8 = TextEncoding::kUtf8;
  const auto little = TextEncoding::kUtf16LittleEndian, big = TextEncoding::kUtf16BigEndian;
  const struct {
    const char* what;
    std::string file;
    TextEncoding encoding;
    std::string bytes;       // the line's bytes, as kept
    std::string crOnlyText;  // for UTF-16: the text where only a CR ends a line, as UTF-8
    std::string lfTooText;   // the same where an LF ends one too
  } cases[] = {
      {"unmarked", "in|out|16\r\nnext", unmarked, "in|out|16", "", ""},
      {"UTF-8 marked", "\xEF\xBB\xBFin|\xC3\xA9\r\n", utf8, "in|\xC3\xA9", "", ""},
      {"UTF-16 little-endian, as PowerShell and Notepad write it",
       "\xFF\xFEi\0n\0|\0\xE9\0\r\0\n\0x\0"s, little, "i\0n\0|\0\xE9\0"s, "in|\xC3\xA9",
       "in|\xC3\xA9"},
      {"UTF-16 big-endian", "\xFE\xFF\0i\0n\0|\x20\xAC\0\r\0\n"s, big, "\0i\0n\0|\x20\xAC"s,
       "in|\xE2\x82\xAC", "in|\xE2\x82\xAC"},
      {"UTF-16 whose units hold a 0x0D byte that is no CR", "\xFF\xFE\x0D\x01\x01\x0D\r\0"s, little,
       "\x0D\x01\x01\x0D", "\xC4\x8D\xE0\xB4\x81", "\xC4\x8D\xE0\xB4\x81"},
      {"UTF-16 with an LF before the CR",
       "\xFF\xFE"
       "a\0\n\0b\0\r\0"s,
       little, "a\0\n\0b\0"s, "a\nb", "a"},
      {"UTF-16 that ends in half a unit",
       "\xFF\xFE"
       "a\0b"s,
       little, "a\0b"s, "a\xEF\xBF\xBD", "a\xEF\xBF\xBD"},
      {"only a mark", "\xFF\xFE", little, "", "", ""},
      {"too short to tell", "\xEF\xBB", unmarked, "\xEF\xBB", "", ""},
      {"bytes that begin like a mark", "\xEF\xBBx\r", unmarked, "\xEF\xBBx", "", ""},
      {"a line end among them", "\xFE\r\n", unmarked, "\xFE", "", ""},
      {"an empty line", "\r\n", unmarked, "", "", ""},
  };
  for (const auto& c : cases) {
    for (const std::size_t pieceSize :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4096}}) {
      const auto crOnly = readInPieces(c.file, pieceSize, FirstLine::Ends::kAtCarriageReturn);
      EXPECT_EQ(crOnly.encoding, c.encoding) << c.what << " in pieces of " << pieceSize;
      EXPECT_FALSE(crOnly.tooLong) << c.what;
      const auto lfToo = readInPieces(c.file, pieceSize, FirstLine::Ends::kAlsoAtLineFeed);
      if (c.encoding == little || c.encoding == big) {
        EXPECT_EQ(toUtf8(crOnly.text), c.crOnlyText) << c.what << " in pieces of " << pieceSize;
        EXPECT_EQ(toUtf8(lfToo.text), c.lfTooText) << c.what << " in pieces of " << pieceSize;
      } else {
        EXPECT_EQ(crOnly.bytes, c.bytes) << c.what << " in pieces of " << pieceSize;
        EXPECT_EQ(lfToo.bytes, c.bytes) << c.what << " in pieces of " << pieceSize;
      }
    }
  }
}

// The bound counts bytes of the file after the mark: a UTF-16 line holds half as many
// characters, and nothing past the bound is kept beyond the piece that crossed it.
TEST(FirstLineTest, TheLongestLineIsCountedInBytesOfTheFile) {
  const std::size_t longest = 10;
  const struct {
    const char* what;
    std::string file;
    bool tooLong;
  } cases[] = {
      {"unmarked, at the bound", std::string(10, 'a') + "\r", false},
      {"unmarked, past it", std::string(11, 'a') + "\r", true},
      {"UTF-8 marked, at the bound", "\xEF\xBB\xBF" + std::string(10, 'a'), false},
      {"UTF-16, at the bound", "\xFF\xFE" + std::string(10, 'a') + "\r\0"s, false},
      {"UTF-16, one unit past it", "\xFF\xFE" + std::string(12, 'a') + "\r\0"s, true},
      {"no line end at all", std::string(100000, 'a'), true},
  };
  for (const auto& c : cases) {
    const auto read = readInPieces(c.file, 4, FirstLine::Ends::kAtCarriageReturn, longest);
    EXPECT_EQ(read.tooLong, c.tooLong) << c.what;
    EXPECT_LE(read.bytes.size(), longest + 4) << c.what;
  }
}

}  // namespace
}  // namespace qjbconv

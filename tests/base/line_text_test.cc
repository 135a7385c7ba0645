// What may not stand in a caller's line as it is: the C0 controls, DEL and the line and
// paragraph separators are escaped; a backslash, as in every Windows name, and any other
// character stay.
#include <gtest/gtest.h>

#include "base/line_text.h"
#include "base/utf8.h"

namespace qjbconv {
namespace {

TEST(LineTextTest, ControlCharactersAreEscapedAndEverythingElseStays) {
  const struct {
    std::u16string text;
    std::string shown;
  } cases[] = {
      {u"C:\\docs\\a b.doc", "C:\\docs\\a b.doc"},
      {u"a\tb", "a\\tb"},
      {u"a\nb\rc", "a\\nb\\rc"},
      {std::u16string(u"a\0b", 3), "a\\x00b"},
      {u"\x01\x1F\x7F", "\\x01\\x1f\\x7f"},
      {u"x\u2028y\u2029", "x\\u2028y\\u2029"},
      {u"\u00E9\u20AC\U0001F600 ~", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ~"},
      {u"\u0080\u00A0", "\xC2\x80\xC2\xA0"},
      {u"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(toUtf8(escapedForALine(c.text)), c.shown) << c.shown;
}

}  // namespace
}  // namespace qjbconv

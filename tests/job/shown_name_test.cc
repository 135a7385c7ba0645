// How a name is shown in a report's line: whole up to 300 characters (code points), else
// its first 200 and last 100 with "…" between; a character is never split, and a control
// character is shown as its escape.
#include <gtest/gtest.h>

#include <string>

#include "job/why_not_converted.h"
#include "support/u16.h"

namespace qjbconv::job {
namespace {

std::u16string repeated(const std::u16string& unit, int times) {
  std::u16string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

TEST(ShownNameTest, ALongNameIsCutToItsFirstTwoHundredAndLastHundredCharacters) {
  const std::u16string pair = u"\U0001F600";  // one character in two units
  const struct {
    const char* what;
    std::u16string name, shown;
  } cases[] = {
      {"empty", u"", u""},
      {"300 characters", repeated(u"a", 300), repeated(u"a", 300)},
      {"301 characters", repeated(u"a", 200) + u"b" + repeated(u"c", 100),
       repeated(u"a", 200) + u"\u2026" + repeated(u"c", 100)},
      {"300 characters in 600 units", repeated(pair, 300), repeated(pair, 300)},
      {"301 characters of two units", repeated(pair, 301),
       repeated(pair, 200) + u"\u2026" + repeated(pair, 100)},
      {"a character of two units across the first cut",
       repeated(u"a", 199) + pair + repeated(u"b", 200),
       repeated(u"a", 199) + pair + u"\u2026" + repeated(u"b", 100)},
      {"a character of two units across the last cut",
       repeated(u"a", 300) + pair + repeated(u"b", 99),
       repeated(u"a", 200) + u"\u2026" + pair + repeated(u"b", 99)},
  };
  for (const auto& c : cases) EXPECT_EQ(shownInALine(c.name), c.shown) << c.what;
}

// The bound counts the name's own characters; what a line cannot show is escaped after the
// cut, so an escape is never cut in two.
TEST(ShownNameTest, ControlCharactersAreEscapedAfterTheCut) {
  const struct {
    const char* what;
    std::u16string name, shown;
  } cases[] = {
      {"a tab", u"C:\\docs\\a\tb.rtf", u"C:\\docs\\a\\tb.rtf"},
      {"300 tabs", repeated(u"\t", 300), repeated(u"\\t", 300)},
      {"tabs across both cuts", repeated(u"\t", 301),
       repeated(u"\\t", 200) + u"\u2026" + repeated(u"\\t", 100)},
  };
  for (const auto& c : cases) EXPECT_EQ(shownInALine(c.name), c.shown) << c.what;
}

}  // namespace
}  // namespace qjbconv::job

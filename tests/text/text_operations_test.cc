#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/failure.h"
#include "support/u16.h"
#include "text/edit.h"
#include "text/numeric.h"
#include "text/pattern.h"
#include "text/search.h"
#include "text/slice.h"

namespace qjbconv::text {
namespace {

using testing::u16;

TEST(Search, FindsFromAPositionWithTheEdgesOfThePositionRule) {
  struct Case {
    std::u16string text, what;
    Position from, expected;
  } cases[] = {
      {u"abcabc", u"bc", 1, 2}, {u"abcabc", u"bc", 3, 5}, {u"abcabc", u"bc", 6, 0},
      {u"abc", u"c", 3, 3},     {u"abc", u"c", 4, 0},     {u"", u"a", 1, 0},
      {u"", u"", 1, 0},         {u"abc", u"", 2, 2},      {u"abc", u"", 4, 0},
      {u"aaaa", u"aa", 2, 2},   {u"abC", u"c", 1, 0},     {u"abc", u"abcd", 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(findFrom(c.text, c.what, c.from), c.expected)
        << testing::printable(c.text) << " / " << testing::printable(c.what) << " from " << c.from;
  }
}

TEST(Search, CaseBlindSearchAndComparisonCoverLettersBeyondAToZ) {
  EXPECT_EQ(findFromNoCase(u"xxSTARTyy", u"start"), 3);
  EXPECT_EQ(findFromNoCase(u16("größe ÉTÉ"), u16("été")), 7);
  EXPECT_EQ(findFromNoCase(u16("жук"), u16("УК")), 2);
  EXPECT_TRUE(equalsNoCase(u16("Ärger"), u16("äRGER")));
  EXPECT_FALSE(equalsNoCase(u"abc", u"abd"));
  // One unit for one unit, even where the full mapping would grow (ß -> SS).
  EXPECT_EQ(upperCase(u16("straße")), u16("STRAßE"));
  // A surrogate pair stays as it is.
  EXPECT_EQ(upperCase(u16("a\U0001D41Ab")), u16("A\U0001D41AB"));
}

TEST(Slice, FirstLastAndFromPositionClampToTheText) {
  EXPECT_EQ(left(u"abc", 0), u"");
  EXPECT_EQ(left(u"abc", 2), u"ab");
  EXPECT_EQ(left(u"abc", 9), u"abc");
  EXPECT_EQ(right(u"abc", 2), u"bc");
  EXPECT_EQ(right(u"abc", 9), u"abc");
  EXPECT_EQ(right(u"abc", 0), u"");
  EXPECT_EQ(mid(u"abcdef", 3), u"cdef");
  EXPECT_EQ(mid(u"abcdef", 3, 2), u"cd");
  EXPECT_EQ(mid(u"abcdef", 5, 9), u"ef");
  EXPECT_EQ(mid(u"abc", 4), u"");
  EXPECT_EQ(mid(u"abc", 4, 1), u"");
}

TEST(Edit, TrimRemovesSpacesOnly) {
  EXPECT_EQ(trimSpaces(u"  a b  "), u"a b");
  EXPECT_EQ(trimSpaces(u"\t a \t"), u"\t a \t");
  EXPECT_EQ(trimSpaces(u" \n"), u"\n");
  EXPECT_EQ(trimSpaces(u"    "), u"");
  EXPECT_EQ(trimSpaces(u""), u"");
}

TEST(Edit, ReplaceAllNeverOverlapsAndIgnoresAnEmptySearch) {
  EXPECT_EQ(replaceAll(u"aaaa", u"aa", u"b"), u"bb");
  EXPECT_EQ(replaceAll(u"aaa", u"aa", u"b"), u"ba");
  EXPECT_EQ(replaceAll(u"a|b|", u"|", u""), u"ab");
  EXPECT_EQ(replaceAll(u"abc", u"", u"x"), u"abc");
  EXPECT_EQ(replaceAll(u"xAx", u"a", u"y"), u"xAx");
  EXPECT_EQ(replaceAll(u"ab", u"b", u"bb"), u"abb");  // resumes behind the replacement
  EXPECT_EQ(repeat(3, u'|'), u"|||");
  EXPECT_EQ(repeat(0, u'|'), u"");
}

TEST(Pattern, MatchesTheWholeTextWithDigitAnyOneAndAnyRun) {
  struct Case {
    const char16_t* text;
    const char16_t* pattern;
    bool expected;
  } cases[] = {
      {u"\\\\192.168.0.7\\share", u"\\\\###.##*", true},
      {u"\\\\10.0.0.7\\share", u"\\\\###.##*", false},
      {u"\\\\192.16", u"\\\\###.##*", true},  // "*" may be empty
      {u"\\\\server\\share", u"\\\\###.##*", false},
      {u".VLX7", u".VLX#", true},
      {u".VLXA", u".VLX#", false},
      {u".VLX_", u".VLX_*", true},
      {u".VLXA1", u".VLX_*", false},  // "_" is literal
      {u"a.b", u"a?b", true},
      {u"ab", u"a?b", false},
      {u"axb", u"a.b", false},  // "." is literal
      {u"[a]", u"[a]", true},   // "[" is literal
      {u"a", u"[a]", false},
      {u"ABC", u"abc", false},  // case counts
      {u"", u"*", true},
      {u"", u"", true},
      {u"", u"?", false},
      {u"abc", u"", false},
      {u"abcbcd", u"*bcd", true},  // needs a backtrack
      {u"abcbce", u"*bcd", false},
      {u"a*b", u"a*b", true},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*c", false},
      {u"12x", u"##?", true},
      {u"1x2", u"##?", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesPattern(c.text, c.pattern), c.expected)
        << testing::printable(c.text) << " like " << testing::printable(c.pattern);
  }
}

TEST(Numeric, ReadsTheLongestNumericPrefix) {
  struct Case {
    std::u16string text;
    double expected;
  } cases[] = {
      {u"12", 12},
      {u"  12  ", 12},
      {u"1 2\t3\n4", 1234},  // blanks, tabs and line feeds skipped wherever they stand
      {u"1\r2", 1},          // a carriage return is not skipped
      {u"12.5", 12.5},
      {u"-12.5", -12.5},
      {u"+7", 7},
      {u"- 7", -7},
      {u".5", 0.5},
      {u"5.", 5},
      {u"1.2.3", 1.2},  // one decimal point only
      {u"1,5", 1},      // a comma is never a decimal point
      {u"1e3", 1000},
      {u"1.5E+2", 150},
      {u"2E-1", 0.2},
      {u"1e", 1},  // an exponent without digits is not read
      {u"1e+", 1},
      {u"7x9", 7},
      {u"abc", 0},
      {u"", 0},
      {u".", 0},
      {u"-", 0},
      {u"--5", 0},
      {u"&HFF", 255},
      {u"&hff", 255},
      {u"&H1G", 1},
      {u"&O17", 15},
      {u"&O8", 0},
      {u"&", 0},
      {u"&X12", 0},
      {u"9e99", 9e99},
      {u"1e-400", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numericValue(c.text), c.expected) << testing::printable(c.text);
  }
  EXPECT_EQ(numericValue(u"1e999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(numericValue(u"-1e999"), -std::numeric_limits<double>::infinity());
  // Out of range by the mantissa's length, against the exponent's sign.
  const std::u16string zeros(400, u'0');
  EXPECT_EQ(numericValue(u"1" + zeros + u"e-10"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(numericValue(u"0." + zeros + u"1e10"), 0);
  EXPECT_EQ(numericValue(u"0." + zeros + u"1"), 0);
  EXPECT_EQ(numericValue(u"-1" + zeros), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(numericValue(u"1e-310"), 1e-310);  // a subnormal is a value, not 0
}

TEST(Numeric, RoundsHalfToEvenAndFailsWithOverflowOutsideTheWidth) {
  struct Case {
    double value;
    std::int32_t expected;
  } cases[] = {
      {12.5, 12},
      {13.5, 14},
      {-2.5, -2},
      {-3.5, -4},
      {0.5, 0},
      {1.5, 2},
      {2.4999, 2},
      {2.5001, 3},
      {-0.4, 0},
      {2147483647.4, 2147483647},
      {-2147483648.0, -2147483647 - 1},
      {-2147483648.5, -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(roundToInt32(c.value), c.expected) << c.value;

  for (double bad : {2147483647.5, 2147483648.0, -2147483649.0, 9e99,
                     std::numeric_limits<double>::infinity(), std::nan("")}) {
    try {
      (void)roundToInt32(bad);
      ADD_FAILURE() << bad << " should overflow";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), 6) << bad;
    }
  }
  EXPECT_EQ(roundToInt16(32767.4), 32767);
  EXPECT_THROW((void)roundToInt16(32767.5), Failure);
}

}  // namespace
}  // namespace qjbconv::text

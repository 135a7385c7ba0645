#include <gtest/gtest.h>

#include <functional>

#include "fakes/fake_platform.h"
#include "job/form1.h"
#include "support/failure_of.h"
#include "support/u16.h"

namespace qjbconv {
namespace {

using testing::failureOf;
using testing::printable;
using testing::u16;

class ExtractTest : public ::testing::Test {
 protected:
  testing::FakePlatform fake;
  Form1 form{fake.platform};
};

TEST_F(ExtractTest, EstraeStringaTakesTheStretchBetweenCaseBlindDelimiters) {
  struct Case {
    std::u16string stringa, left, right;
    bool includi;
    std::u16string expected;
  } cases[] = {
      {u"key={abc}rest", u"{", u"}", false, u"abc"},
      {u"key={abc}rest", u"{", u"}", true, u"{abc}"},
      {u"xxSTARTyyENDzz", u"start", u"end", false, u"yy"},
      {u"xxSTARTyyENDzz", u"start", u"end", true, u"startyyend"},  // as the caller spelled them
      {u"abcDEFghi", u"def", u"", false, u"ghi"},
      {u"C:\\Docs\\file.doc", u"c:\\docs\\", u"", false, u"file.doc"},
      {u"abc", u"x", u"y", false, u"abc"},
      {u"abc", u"x", u"y", true, u"xabcy"},
      {u"", u"{", u"}", false, u""},
      {u"", u"{", u"}", true, u"{}"},
      {u"a{b{c}d}e", u"{", u"}", false, u"b{c"},  // first occurrences, never paired
      {u"x}y{z", u"{", u"}", false, u"z"},        // the right one only behind the left one
      {u"a{}b", u"{", u"}", false, u""},
      {u"abc", u"c", u"", false, u""},
      {u"abc", u"", u"", false, u"abc"},
      {u"abc", u"", u"", true, u"abc"},
      {u16("Straße=ÉTÉ;"), u16("é"), u";", false, u16("TÉ")},  // letters beyond a-z
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form.Estrae_Stringa(c.stringa, c.left, c.right, c.includi), c.expected)
        << printable(c.stringa) << " / " << printable(c.left) << " / " << printable(c.right);
  }
}

TEST_F(ExtractTest, EstraeAdestraScansBackwardInStepsOfTheSearchText) {
  struct Case {
    std::u16string stringa, cerca, inizio;
    bool tutto;
    std::u16string expected;
  } cases[] = {
      {u"C:\\dir\\sub\\file.txt", u"\\", u"", false, u"file.txt"},
      {u"KEY=abc;key=XYZ", u"key=", u"", false, u"XYZ"},
      {u"a--b--c", u"--", u"", false, u"c"},
      {u"xaaa", u"aa", u"", false, u"a"},       // an overlapping search text: not the last
      {u"aaaaa", u"aa", u"", false, u"a"},      // tries 5 then 3, which finds 3
      {u"--abc", u"--", u"", false, u"--abc"},  // only the first occurrence reached: kept
      {u"ab--cd", u"--", u"", false, u"cd"},
      {u"a-b", u"-", u"", false, u"b"},
      {u"abc", u"x", u"", false, u""},
      {u"abc", u"x", u"", true, u"abc"},
      {u"ab", u"xyz", u"", true, u"ab"},
      {u"abc", u"", u"", true, u""},
      {u"a=1#b=2", u"=", u"#", false, u"1"},
      {u"A=1#b=2", u"=", u"#", true, u"1"},
      {u"a=1", u"=", u"#", true, u""},
      {u"#a=1", u"=", u"#", true, u""},
      {u"path.X.y", u"x", u"", false, u".y"},  // case-blind, the case of the text kept
      {u16("añoÑO"), u16("ñ"), u"", false, u16("O")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form.EstraeAdestra(c.stringa, c.cerca, c.inizio, c.tutto), c.expected)
        << printable(c.stringa) << " / " << printable(c.cerca) << " / " << printable(c.inizio);
  }
}

TEST_F(ExtractTest, EstraeAdestraMatchesTheStepwiseScanOnEveryShortText) {
  // The scan is computed from the last occurrence rather than tried step by step; compare
  // with the literal scan over every text of up to 7 characters from "ab-" and searches.
  auto literal = [](const std::u16string& text, const std::u16string& cerca) -> std::u16string {
    const auto n = static_cast<long>(text.size());
    const auto length = static_cast<long>(cerca.size());
    for (long pos = n; pos >= length && pos >= 1; pos -= length) {
      const auto found = text.find(cerca, static_cast<std::size_t>(pos - 1));
      if (found != std::u16string::npos)
        return text.substr(std::min(found + cerca.size(), text.size()));
    }
    const auto found = text.find(cerca);
    return found == std::u16string::npos ? u"" : text.substr(found);
  };
  const std::u16string alphabet = u"ab-";
  std::vector<std::u16string> texts{u""};
  for (int length = 1; length <= 7; ++length) {
    std::vector<std::u16string> longer;
    for (const auto& t : texts) {
      if (static_cast<int>(t.size()) == length - 1) {
        for (char16_t c : alphabet) longer.push_back(t + c);
      }
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  for (const auto* cerca : {u"a", u"aa", u"ab", u"aba", u"--", u"b-b"}) {
    for (const auto& text : texts) {
      ASSERT_EQ(form.EstraeAdestra(text, cerca), literal(text, cerca))
          << printable(text) << " / " << printable(cerca);
    }
  }
}

TEST_F(ExtractTest, EstraeASinistraScansForwardOverNonOverlappingOccurrences) {
  struct Case {
    std::u16string stringa, cerca;
    std::int32_t inizio;
    bool escludi;
    std::u16string expected;
  } cases[] = {
      {u"C:\\dir\\sub\\file.txt", u"\\", 0, false, u"C:\\dir\\sub\\"},
      {u"C:\\dir\\sub\\file.txt", u"\\", 0, true, u"C:\\dir\\sub"},
      {u"a--b--c", u"--", 0, false, u"a--b-"},  // only the first character of the occurrence
      {u"a--b--c", u"--", 0, true, u"a--b"},
      {u"aaaa", u"aa", 0, false, u"aaa"},
      {u"aaa", u"aa", 0, false, u"a"},
      {u"abcABC", u"b", 0, false, u"ab"},  // exact case
      {u"abcABC", u"B", 0, false, u"abcAB"},
      {u"abc", u"x", 0, false, u""},
      {u"", u"\\", 0, false, u""},
      {u"abc", u"", 0, false, u""},
      {u"a\\b\\c\\d", u"\\", 1, false, u"a\\b\\c\\"},
      {u"a\\b\\c\\d", u"\\", 3, false, u"a\\b\\"},
      {u"a\\b\\c\\d", u"\\", 7, false, u""},
      {u"a\\b\\c\\d", u"\\", 8, true, u""},
      {u"ab\\cd", u"\\", 4, true, u""},
      {u"ab\\cd", u"\\", 4, false, u""},
      {u"ab\\cd", u"\\", -5, true, u"ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form.EstraeASinistra(c.stringa, c.cerca, c.inizio, c.escludi), c.expected)
        << printable(c.stringa) << " / " << printable(c.cerca) << " / " << c.inizio;
  }
}

TEST_F(ExtractTest, SixteenBitLimitsOverflowExactlyBeyondTheLastValueThatFits) {
  const std::u16string longest(32767, u'x');
  EXPECT_EQ(form.EstraeAdestra(longest + longest + u"b", longest), u"b");
  EXPECT_EQ(failureOf([&] { (void)form.EstraeAdestra(u"abc", longest + u"x"); }), 6);

  // Forward scan: an occurrence ending so that the position behind it is 32767 fits.
  const std::u16string fits =
      std::u16string(32765, u'.') + u"\\";  // found at 32766, behind it 32767
  EXPECT_EQ(form.EstraeASinistra(fits, u"\\"), fits);
  EXPECT_EQ(failureOf([&] { (void)form.EstraeASinistra(fits + u".", u"\\"); }), 0);
  const std::u16string behindTooFar = std::u16string(32766, u'.') + u"\\";  // behind it 32768
  EXPECT_EQ(failureOf([&] { (void)form.EstraeASinistra(behindTooFar, u"\\"); }), 6);
  const std::u16string foundTooFar = std::u16string(32767, u'.') + u"\\";  // found at 32768
  EXPECT_EQ(failureOf([&] { (void)form.EstraeASinistra(foundTooFar, u"\\"); }), 6);
  // Occurrences the count cut away are never met by the scan.
  EXPECT_EQ(form.EstraeASinistra(u"a\\" + foundTooFar, u"\\", 2), u"a\\");
}

}  // namespace
}  // namespace qjbconv

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "job/form1.h"
#include "support/u16.h"

namespace qjbconv {
namespace {

using testing::FakePlatform;

// Every cell of records 1.. as "f,r=value" for non-empty cells, to compare whole tables.
std::vector<std::string> filledCells(const RecordGrid& grid) {
  std::vector<std::string> out;
  for (std::int32_t r = 0; r <= grid.recordBound(); ++r) {
    for (std::int32_t f = 0; f <= grid.fieldBound(); ++f) {
      const auto& cell = grid.cell(f, r);
      if (!cell.empty()) {
        out.push_back(std::to_string(f) + "," + std::to_string(r) + "=" + testing::printable(cell));
      }
    }
  }
  return out;
}

struct LoadCase {
  std::u16string compo;
  std::int32_t fieldBound, recordBound;  // of the table passed in
  std::int32_t expectedFields, expectedRecords;
  std::vector<std::string> expectedCells;
};

void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << testing::printable(c.compo);
}

class LoaderTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoaderTest, LoadsTheTextIntoTheTable) {
  const auto& c = GetParam();
  FakePlatform fake;
  Form1 form(fake.platform);
  RecordGrid grid(c.fieldBound, c.recordBound);
  grid.cell(0, 0) = u"stale";
  std::u16string compo = c.compo;
  form.Carico_167(compo, grid);
  EXPECT_EQ(grid.fieldBound(), c.expectedFields);
  EXPECT_EQ(grid.recordBound(), c.expectedRecords);
  EXPECT_EQ(filledCells(grid), c.expectedCells);
  EXPECT_TRUE(fake.ui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    FormatRules, LoaderTest,
    ::testing::Values(
        // Nothing to load: the table is re-created empty with its bounds.
        LoadCase{u"abc\r\n", 2, 1, 2, 1, {}}, LoadCase{u"a|b|", 2, 1, 2, 1, {}},
        LoadCase{u"a|b|c|\r\n", 1, 0, 3, 1, {"1,1=a", "2,1=b", "3,1=c"}},
        // The empty first field is lost, but the first line's separators size the table.
        LoadCase{u"|a|b|\r\n", 0, 0, 3, 1, {"1,1=a", "2,1=b"}},
        LoadCase{u"a||b|\r\n", 0, 0, 3, 1, {"1,1=a", "3,1=b"}},
        LoadCase{u"a|b\r\n", 0, 0, 1, 1, {"1,1=a"}},
        LoadCase{u"x|\r\n\r\ny|\r\n", 1, 0, 1, 3, {"1,1=x", "1,3=y"}},
        // Line 2 widens the table twice; earlier cells survive.
        LoadCase{u"a|\r\nb|c|d|\r\n", 1, 0, 3, 2, {"1,1=a", "1,2=b", "2,2=c", "3,2=d"}},
        LoadCase{u"a|\r\nb|", 1, 0, 1, 1, {"1,1=a"}},
        // One leading CR LF is skipped; the first line is then empty.
        LoadCase{u"\r\na|\r\n", 0, 0, 1, 1, {"1,1=a"}},
        LoadCase{u"\r\na|\r\n", 4, 0, 4, 1, {"1,1=a"}},
        LoadCase{u"\r\n\r\na|\r\n", 1, 0, 1, 2, {"1,2=a"}},
        LoadCase{u"p\x01q|\r\n", 1, 0, 1, 1, {"1,1=p{13}{10}q"}},
        // Lone CR and LF pass unchanged; characters after the last CR LF are ignored.
        LoadCase{u"a\rb|c\nd|\r\nzz|", 0, 0, 2, 1, {"1,1=a{13}b", "2,1=c{10}d"}},
        // More records than lines: the rest are empty and the bound stays.
        LoadCase{u"a|\r\n", 1, 4, 1, 4, {"1,1=a"}},
        // The job line as the run passes it.
        LoadCase{u"p|q|r|s|\r\n", 5, 1, 5, 1, {"1,1=p", "2,1=q", "3,1=r", "4,1=s"}}));

TEST(Loader, EmptyTextLeavesEvenAFilledTableAlone) {
  FakePlatform fake;
  Form1 form(fake.platform);
  RecordGrid grid(2, 2);
  grid.cell(1, 1) = u"keep";
  std::u16string compo;
  form.Carico_167(compo, grid);
  EXPECT_EQ(grid.cell(1, 1), u"keep");
  EXPECT_EQ(grid.fieldBound(), 2);
}

TEST(Loader, RemovesOneLeadingRecordEndFromTheCallersText) {
  FakePlatform fake;
  Form1 form(fake.platform);
  RecordGrid grid(1, 1);
  std::u16string compo = u"\r\n\r\na|\r\n";
  form.Carico_167(compo, grid);
  EXPECT_EQ(compo, u"\r\na|\r\n");
}

TEST(Loader, LoadsAVeryWideLineCompletely) {
  // Wider than a 16-bit field number: every field is kept.
  std::u16string compo;
  const int fields = 40000;
  for (int i = 1; i <= fields; ++i) {
    const auto digits = std::to_string(i);
    compo += std::u16string(digits.begin(), digits.end()) + u"|";
  }
  compo = u"x|\r\n" + compo + u"\r\n";
  FakePlatform fake;
  Form1 form(fake.platform);
  RecordGrid grid(0, 0);
  form.Carico_167(compo, grid);
  ASSERT_EQ(grid.fieldBound(), fields);
  EXPECT_EQ(grid.cell(1, 1), u"x");
  EXPECT_EQ(grid.cell(1, 2), u"1");
  EXPECT_EQ(grid.cell(32768, 2), u"32768");
  EXPECT_EQ(grid.cell(fields, 2), u"40000");
}

TEST(Loader, ATableWithoutDimensionsIsReportedAndLeftAlone) {
  FakePlatform fake;
  Form1 form(fake.platform);
  RecordGrid grid;
  std::u16string compo = u"a|\r\n";
  form.Carico_167(compo, grid);
  EXPECT_FALSE(grid.hasDimensions());
  ASSERT_EQ(fake.ui.messages.size(), 1u);
  EXPECT_EQ(fake.ui.messages[0], u"Subscript out of range");
}

TEST(ContaStringa, CountsNonOverlappingOccurrencesFromTheLeft) {
  FakePlatform fake;
  Form1 form(fake.platform);
  EXPECT_EQ(form.ContaStringa(u"a|b|c|", u"|"), 3);
  EXPECT_EQ(form.ContaStringa(u"aaaa", u"aa"), 2);
  EXPECT_EQ(form.ContaStringa(u"aaa", u"aa"), 1);
  EXPECT_EQ(form.ContaStringa(u"abc", u""), 0);
  EXPECT_EQ(form.ContaStringa(u"", u"|"), 0);
  EXPECT_EQ(form.ContaStringa(u"A|a", u"a"), 1);
}

TEST(RecordGridTest, OutOfRangeAccessFailsWithNine) {
  RecordGrid grid(2, 1);
  EXPECT_EQ(grid.cell(2, 1), u"");
  for (auto [f, r] : {std::pair{3, 0}, {0, 2}, {-1, 0}, {0, -1}}) {
    try {
      (void)grid.cell(f, r);
      ADD_FAILURE() << f << "," << r;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), 9);
    }
  }
  grid.cell(2, 1) = u"x";
  grid.widen();
  grid.appendRecord();
  EXPECT_EQ(grid.cell(2, 1), u"x");
  EXPECT_EQ(grid.cell(3, 2), u"");
  EXPECT_THROW((void)RecordGrid().fieldBound(), Failure);
}

}  // namespace
}  // namespace qjbconv

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "job/form1.h"
#include "support/u16.h"

namespace qjbconv {
namespace {

using testing::FakePlatform;
using testing::printable;
using Rows = std::vector<std::vector<std::u16string>>;  // records 1.., fields 1..

RecordGrid gridOf(std::int32_t fieldBound, const Rows& rows) {
  RecordGrid grid(fieldBound, static_cast<std::int32_t>(rows.size()));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t f = 0; f < rows[r].size(); ++f) {
      grid.cell(static_cast<std::int32_t>(f + 1), static_cast<std::int32_t>(r + 1)) = rows[r][f];
    }
  }
  return grid;
}

struct WriteCase {
  std::int32_t fieldBound;
  Rows rows;
  std::u16string expected;
};

class WriterTest : public ::testing::TestWithParam<WriteCase> {};

void PrintTo(const WriteCase& c, std::ostream* os) {
  *os << printable(c.expected);
}

TEST_P(WriterTest, WritesTheRecordText) {
  const auto& c = GetParam();
  FakePlatform fake;
  Form1 form(fake.platform);
  RecordGrid grid = gridOf(c.fieldBound, c.rows);
  std::u16string compo = u"whatever was here";
  form.Carico_167(compo, grid, 0);
  EXPECT_EQ(compo, c.expected);
  EXPECT_TRUE(fake.ui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Format, WriterTest,
    ::testing::Values(
        WriteCase{3, {{u"a", u"", u"b"}}, u"a||b|\r\n"},
        WriteCase{3, {{u"", u"x", u""}}, u" |x|\r\n"},  // empty first field kept
        WriteCase{2, {{u"   ", u"x"}}, u"   |x|\r\n"},
        WriteCase{1, {{u""}, {u"a"}}, u"a|\r\n"},  // blank records dropped
        WriteCase{1,
                  {{u"a"}, {u"b"}},
                  u"a|\r\n"
                  u"b|\r\n"},
        WriteCase{2, {{u"", u""}, {u" ", u"  "}}, u"\r\n"}, WriteCase{2, {}, u"\r\n"},
        WriteCase{0, {}, u"\r\n"}, WriteCase{2, {{u"p\r\nq", u"\r"}}, u"p\x01q|\r|\r\n"},
        WriteCase{3, {{u"\t", u"", u""}}, u"\t|\r\n"},          // a tab is not blank
        WriteCase{2, {{u"|", u""}, {u"c", u""}}, u"c|\r\n"}));  // "|" alone: the separator line

TEST(Writer, EmptiesTheCellsItWroteAndKeepsBlankCellsBehindTheLastField) {
  FakePlatform fake;
  Form1 form(fake.platform);
  RecordGrid grid = gridOf(3, {{u"", u"x", u"  "}, {u"", u"  ", u""}});
  grid.cell(0, 1) = u"row zero stays";
  std::u16string compo;
  form.Carico_167(compo, grid, 2);
  EXPECT_EQ(compo, u" |x|\r\n");
  EXPECT_EQ(grid.cell(1, 1), u"");
  EXPECT_EQ(grid.cell(2, 1), u"");
  EXPECT_EQ(grid.cell(3, 1), u"  ");  // behind the last field
  EXPECT_EQ(grid.cell(2, 2), u"  ");  // a record that was not written keeps its spaces
  EXPECT_EQ(grid.cell(0, 1), u"row zero stays");
  EXPECT_EQ(grid.fieldBound(), 3);
  EXPECT_EQ(grid.recordBound(), 2);
}

TEST(Writer, ATableThatCannotBeWrittenIsReportedAndLeftAlone) {
  struct Case {
    RecordGrid grid;
  } cases[] = {{RecordGrid(0, 1)}, {RecordGrid()}};
  for (auto& c : cases) {
    FakePlatform fake;
    Form1 form(fake.platform);
    std::u16string compo = u"old";
    form.Carico_167(compo, c.grid, 0);
    EXPECT_EQ(compo, u"");
    ASSERT_EQ(fake.ui.messages.size(), 1u);
    EXPECT_EQ(fake.ui.messages[0], u"Subscript out of range");
  }
}

TEST(Writer, AWriteThenALoadGivesBackEveryWrittenRecordInOrder) {
  FakePlatform fake;
  Form1 form(fake.platform);
  const Rows rows = {{u"", u"second", u""},  // first field empty: read back as one space
                     {u"", u"", u""},        // blank: dropped, the rest move up
                     {u"two\r\nlines", u"", u"c"},
                     {u"   ", u"x", u""},
                     {u"only"}};
  RecordGrid grid = gridOf(3, rows);
  std::u16string compo;
  form.Carico_167(compo, grid, 0);
  RecordGrid loaded(1, 0);
  form.Carico_167(compo, loaded, 1);
  const Rows expected = {{u" ", u"second", u""},
                         {u"two\r\nlines", u"", u"c"},
                         {u"   ", u"x", u""},
                         {u"only", u"", u""}};
  ASSERT_EQ(loaded.recordBound(), 4);
  ASSERT_EQ(loaded.fieldBound(), 3);
  for (std::int32_t r = 1; r <= 4; ++r) {
    for (std::int32_t f = 1; f <= 3; ++f) {
      EXPECT_EQ(loaded.cell(f, r), expected[r - 1][f - 1]) << f << "," << r;
    }
  }
}

}  // namespace
}  // namespace qjbconv

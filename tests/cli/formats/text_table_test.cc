// The narrowing of an aligned table to a screen's width: which columns give way and by how much,
// and when a table cannot be narrowed enough.
#include "cli/formats/text_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TextTable, NarrowsTheWidestColumnsThatMayBeCut) {
  // width is the screen's, fits what NarrowTable must return, and narrowed the widths after the
  // call, which stay as given when the table cannot fit.
  struct Case {
    const char* what;
    std::vector<size_t> widths;
    std::vector<bool> may_cut;
    size_t width;
    bool fits;
    std::vector<size_t> narrowed;
  };
  // Two blanks part the columns, so 3, 10 and 10 take 27. For a screen of 20, the blanks and the
  // fixed 3 leave 13, shared as 7 and 6. With widths 3, 2 and 20 the narrow column keeps its 2 and
  // the wide one gets the remaining 11. No column is cut below 4.
  const Case cases[] = {
      {"fits already", {3, 10, 10}, {false, true, true}, 27, true, {3, 10, 10}},
      {"cut to one width, the first a column wider",
       {3, 10, 10},
       {false, true, true},
       20,
       true,
       {3, 7, 6}},
      {"a column under the cap keeps its width",
       {3, 2, 20},
       {false, true, true},
       20,
       true,
       {3, 2, 11}},
      {"a column that may not be cut keeps its width",
       {12, 9, 9},
       {true, false, true},
       26,
       true,
       {7, 9, 6}},
      {"down to the narrowest cut",
       {3, 10, 10},
       {false, true, true},
       3 + 2 + 4 + 2 + 4,
       true,
       {3, 4, 4}},
      {"narrower than the narrowest cut",
       {3, 10, 10},
       {false, true, true},
       3 + 2 + 4 + 2 + 3,
       false,
       {3, 10, 10}},
      {"the columns that stay are wider than the screen",
       {50, 10},
       {false, true},
       40,
       false,
       {50, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The second member holds a right-alignment flag for each column; it has no bearing on the
    // widths but must be as long as they are.
    TextTable table{c.widths, std::vector<bool>(c.widths.size(), false)};
    EXPECT_EQ(NarrowTable(c.width, c.may_cut, &table), c.fits);
    EXPECT_EQ(table.widths, c.narrowed);
    if (c.fits) {
      EXPECT_LE(TableWidth(table), c.width);
    }
  }
}

TEST(TextTable, ACutCellEndsWithTheMark) {
  TextTable table = MakeTextTable({"name", "n"}, {false, true});
  // The cells must widen the columns before the narrowing: name grows to 10 and n to 2, together
  // 14 with the blanks. A width of 9 then leaves 5 for the name, four letters and the mark, which
  // is three bytes but one column wide.
  FitCells({"Dostoevsky", "12"}, &table);
  ASSERT_TRUE(NarrowTable(9, {true, false}, &table));
  std::string lines;
  AppendTableHeading(table, {"name", "n"}, &lines);
  AppendTableLine(table, {"Dostoevsky", "12"}, &lines);
  AppendTableLine(table, {"Gogol", "7"}, &lines);
  EXPECT_EQ(lines,
            "name    n\n"
            "Dost\xe2\x80\xa6  12\n"
            "Gogol   7\n");
}

}  // namespace

// The screen listing: its rows piece by piece, and its pages on the screen.
#include "app/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/browse_command.h"
#include "console/console.h"
#include "data/table/table.h"
#include "tests/support/harness.h"
#include "tests/support/loaded_table.h"
#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

// Checks the listing at two levels. The row tests turn one record into CP866 bytes and compare
// fixed columns, while the screen tests load records into the table, run ShowListing against a
// scripted console and compare the final picture and cursor. Page builds the expected screen from
// the heading, the rule and rows for the records that Numbered makes, so the two must agree on
// names and speciality. The table is shared state, released after each screen test.
constexpr char kHeading[] = "Рег.N │           ФИО           │ Медаль │ Специальность";
// The crossings stand at columns 6, 32 and 41, counted from 0, the offsets at which PieceByPiece
// expects the bars of a row.
constexpr char kRule[] = "──────┼─────────────────────────┼────────┼──────────────";

std::string RowOf(const Applicant& a) {
  std::string row;
  AppendListingRow(a, &row);
  return row;
}

TEST(ListingRow, PieceByPiece) {
  const std::string row = RowOf(MakeApplicant({.code = 517,
                                               .sec_name = "Иванов",
                                               .first_name = "Иван",
                                               .patronymic = "Петрович",
                                               .medal = 1,
                                               .speciality = "Физика"}));
  // CP866 has one byte per character, so byte offsets are screen columns: 6 + 2 + 24 + 2 + 7 + 2 +
  // 15 = 58.
  ASSERT_EQ(row.size(), 58u);
  EXPECT_EQ(row.substr(0, 6), "517   ");
  EXPECT_EQ(row.substr(6, 2), "│ "_cp866.view());
  EXPECT_EQ(row.substr(8, 24), "Иванов И.П.             "_cp866.view());
  EXPECT_EQ(row.substr(32, 2), "│ "_cp866.view());
  EXPECT_EQ(row.substr(34, 7), "Да     "_cp866.view());
  EXPECT_EQ(row.substr(41, 2), "│ "_cp866.view());
  EXPECT_EQ(row.substr(43, 15), "Физика         "_cp866.view());
}

TEST(ListingRow, Rows) {
  using std::string_literals::operator""s;
  // With no first name or patronymic given, their length bytes are 0, so the initials must come
  // out as spaces despite the stray letters.
  Applicant leftover = MakeApplicant({.code = 7, .sec_name = "Иванов"});
  leftover.bytes[FirstName.offset + 1] = 'X';  // left from a longer value: not part of it
  leftover.bytes[Patronymic.offset + 1] = 'Y';
  // Length bytes above the capacities: each value is its field's bytes, no more.
  Applicant damaged = MakeApplicant(
      {.code = 8, .sec_name = "Ли", .first_name = "Н", .patronymic = "А", .speciality = "Физика"});
  // The surname is cut to its 20 bytes, "Ли" and 18 zero bytes, and the speciality to 15, "Физика"
  // and 9 zero bytes.
  damaged.bytes[SecName.offset] = 255;
  damaged.bytes[FirstName.offset] = 200;
  damaged.bytes[Speciality.offset] = 16;
  struct Case {
    Applicant record;
    std::string want;
  };
  // The long surname fills 20 columns; a space and "Н.А" complete the 24, so the last full stop is
  // cut off. Medal 2 shows as "Да" like 1.
  const Case cases[] = {
      {MakeApplicant({.code = 65535, .sec_name = "Ли", .first_name = "Ян", .patronymic = "Бо"}),
       "65535 │ Ли Я.Б.                 │ Нет    │                "},
      {MakeApplicant({.code = 0, .sec_name = "Ли", .medal = 2, .speciality = "Журналистика ТВ"}),
       "0     │ Ли  . .                 │ Да     │ Журналистика ТВ"},
      {MakeApplicant({.sec_name = "Римский-Корсаковская", .first_name = "Н", .patronymic = "А"}),
       "0     │ Римский-Корсаковская Н.А│ Нет    │                "},
      {leftover, "7     │ Иванов  . .             │ Нет    │                "},
      {damaged,
       "8     │ Ли"s + std::string(18, '\0') + " Н.А│ Нет    │ Физика" + std::string(9, '\0')},
  };
  for (const Case& c : cases) {
    const std::string row = RowOf(c.record);
    EXPECT_EQ(row.size(), 58u);
    EXPECT_EQ(cp866::ToUtf8(row), c.want);
  }
  // The row goes after what the string already holds: 4 bytes of "keep", then the 6 of the number
  // column.
  std::string appended = "keep";
  AppendListingRow(cases[0].record, &appended);
  EXPECT_EQ(appended.substr(0, 10), "keep65535 ");
}

class ShowListingTest : public ::testing::Test {
 protected:
  void SetUp() override { StartScriptedConsole(); }
  void TearDown() override { ReleaseTable(); }

  // Records with the registration numbers 0 to n-1, of which those below deleted_below are
  // deleted.
  static std::vector<Applicant> Numbered(int n, int deleted_below = 0) {
    std::vector<Applicant> records;
    for (int i = 0; i < n; ++i) {
      // The flag is 1 for numbers below deleted_below and 0 from there on, so Numbered(40, 20)
      // hides 0 to 19.
      records.push_back(MakeApplicant({.deleted = static_cast<uint8_t>(i < deleted_below),
                                       .code = static_cast<uint16_t>(i),
                                       .sec_name = "Ан",
                                       .first_name = "Б",
                                       .patronymic = "В",
                                       .speciality = "Физика"}));
    }
    return records;
  }

  // The screen of a page showing the rows of these registration numbers.
  static std::string Page(int first, int last) {
    // With last below first the loop adds nothing, so Page(0, -1) is the heading and rule alone.
    std::string page = std::string(kHeading) + "\n" + kRule;
    for (int code = first; code <= last; ++code) {
      std::string number = std::to_string(code);
      // The number is padded to 6 columns, but nothing follows "Физика": the picture is compared
      // without the padding of the last column.
      page += "\n" + number + std::string(6 - number.size(), ' ') +
              "│ Ан Б.В.                 │ Нет    │ Физика";
    }
    return page;
  }

  ScopedTempDir dir_;
};

TEST_F(ShowListingTest, TwentyPositionsAreOnePageWithNoPause) {
  LoadRecords(Numbered(20));
  EXPECT_EQ(RunScript(ShowListing).kind, RunOutcome::kReturned);
  EXPECT_EQ(ScreenPicture(), Page(0, 19));
  // A full page fills rows 1 to 22; the line end after it leaves row 23 empty.
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 24);
}

TEST_F(ShowListingTest, TwentyOnePositionsAreTwoPagesWithAPauseBetween) {
  LoadRecords(Numbered(21));
  EXPECT_EQ(RunScript(ShowListing).kind, RunOutcome::kWaitingForKeys);
  // The heading, the rule and 20 rows take 22 screen rows, which puts the prompt on row 23.
  EXPECT_EQ(ScreenPicture(), Page(0, 19) + "\nPress any key to continue");
  EXPECT_EQ(CursorRow(), 23);

  TypeKeys("x");
  EXPECT_EQ(RunScript(ShowListing).kind, RunOutcome::kReturned);
  // The second page replaces the first instead of following it, and has its own heading.
  EXPECT_EQ(ScreenPicture(), Page(20, 20));
  EXPECT_EQ(CursorRow(), 5);
}

TEST_F(ShowListingTest, HiddenPositionsCountInTheirPage) {
  LoadRecords(Numbered(40, 20));
  EXPECT_EQ(RunScript(ShowListing).kind, RunOutcome::kWaitingForKeys);
  // Deleted records use up the 20 positions of the first page without showing a row, so the pause
  // still comes.
  EXPECT_EQ(ScreenPicture(), Page(0, -1) + "\nPress any key to continue");

  TypeKeys("x");
  EXPECT_EQ(RunScript(ShowListing).kind, RunOutcome::kReturned);
  EXPECT_EQ(ScreenPicture(), Page(20, 39));
}

TEST_F(ShowListingTest, AllHiddenShowsTheHeadingOnly) {
  LoadRecords(Numbered(5, 5));
  EXPECT_EQ(RunScript(ShowListing).kind, RunOutcome::kReturned);
  EXPECT_EQ(ScreenPicture(), Page(0, -1));
  // The heading and rule fill rows 1 and 2; the closing line end leaves row 3 empty.
  EXPECT_EQ(CursorRow(), 4);
}

TEST_F(ShowListingTest, EmptyTableStartsNoPage) {
  WriteLine("above");
  EXPECT_EQ(RunScript(ShowListing).kind, RunOutcome::kReturned);
  EXPECT_EQ(ScreenPicture(), "above");
  // WriteLine leaves the cursor on row 2, and the listing adds just its closing line end.
  EXPECT_EQ(CursorRow(), 3);
}

}  // namespace

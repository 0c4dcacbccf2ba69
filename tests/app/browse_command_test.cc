// Menu item 1 as the operator sees it: the frame around the dialogue and the listing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/commands.h"
#include "console/console.h"
#include "data/table/table.h"
#include "file/io_status.h"
#include "tests/support/harness.h"
#include "tests/support/loaded_table.h"
#include "tests/support/records.h"

namespace {

constexpr char kHeading[] = "Рег.N │           ФИО           │ Медаль │ Специальность";
constexpr char kRule[] = "──────┼─────────────────────────┼────────┼──────────────";

// Each test gets its own temporary directory holding three records, the middle one marked deleted.
// file_ keeps the bytes written there, so a test can check that browsing leaves the data file
// unchanged.
class BrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScriptedConsole();
    file_ = FileOf({
        MakeApplicant({.code = 517, .sec_name = "Петров", .first_name = "Иван", .medal = 1}),
        MakeApplicant({.deleted = 1, .code = 2, .sec_name = "Удалён"}),
        MakeApplicant({.code = 12, .sec_name = "Иванова", .patronymic = "Ильинична"}),
    });
    WriteFileBytes("vermola.dat", file_);
  }
  // Table is shared by all the tests, so rows left by one that failed midway must not reach the
  // next.
  void TearDown() override { ReleaseTable(); }

  ScopedTempDir dir_;
  std::string file_;
};

TEST_F(BrowseTest, AsksWhetherToSortBelowAnEmptyLine) {
  EXPECT_EQ(RunScript(BrowseCommand).kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), "\nСортировать данные [y/n] ?");
}

TEST_F(BrowseTest, ListsTheFileOrSortedAndNarrowed) {
  struct Case {
    const char* keys;
    const char* rows;
  };
  // Record 2 is deleted and appears in no case. A plain "n" keeps file order, 517 before 12, while
  // the range 500 to 600 keeps 517 and drops 12. A missing first name or patronymic leaves a blank
  // where its initial would stand.
  const Case cases[] = {
      {"n",
       "517   │ Петров И. .             │ Да     │\n"
       "12    │ Иванова  .И.            │ Нет    │"},
      {"y2yn",
       "12    │ Иванова  .И.            │ Нет    │\n"
       "517   │ Петров И. .             │ Да     │"},
      {"y1yy500\r600\r", "517   │ Петров И. .             │ Да     │"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    StartScriptedConsole();
    TypeKeys(c.keys);
    EXPECT_EQ(RunScript(BrowseCommand).kind, RunOutcome::kReturned);
    // The heading is on the top row: nothing of the questions may remain above the listing.
    EXPECT_EQ(ScreenPicture(), std::string(kHeading) + "\n" + kRule + "\n" + c.rows);
    EXPECT_EQ(Table.Count, 0u);  // released
    EXPECT_EQ(ReadFileBytes("vermola.dat"), file_);
  }
}

TEST_F(BrowseTest, NoDataFile) {
  ASSERT_EQ(unlink("vermola.dat"), 0);
  EXPECT_EQ(RunScript(BrowseCommand).kind, RunOutcome::kReturned);
  EXPECT_EQ(ScreenPicture(), "Ошибка: нет данных");
  EXPECT_EQ(CursorRow(), 2);
}

TEST_F(BrowseTest, TableThatCannotBeHadIsAnError) {
  // More records than the table can count; sparse, so it takes no disk.
  int fd = open("vermola.dat", O_WRONLY);
  ASSERT_GE(fd, 0);
  // 2^32 records of 124 bytes make 532,575,944,704 bytes, one record past the largest 32-bit
  // count. off_t{1} makes the shift 64 bits wide.
  ASSERT_EQ(ftruncate(fd, (off_t{1} << 32) * kApplicantSize), 0);
  close(fd);
  EXPECT_EQ(RunScript(BrowseCommand).kind, RunOutcome::kReturned);
  EXPECT_EQ(ScreenPicture(), "Ошибка ввода-вывода");
  EXPECT_EQ(Table.Count, 0u);
  // Once shown, the error must not stay pending for a later status check.
  EXPECT_FALSE(IoStatusPending());
}

}  // namespace

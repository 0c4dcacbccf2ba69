// The report: its heading, its record lines column by column, and the file WriteReport makes.
#include "data/table/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/table/report.h"
#include "data/table/table.h"
#include "file/file.h"
#include "file/io_status.h"
#include "tests/support/harness.h"
#include "tests/support/loaded_table.h"
#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

// Kept in UTF-8 for reading, so tests convert it to CP866 before comparing file bytes. The last
// column has no trailing padding, which leaves the heading two characters shorter than a record
// line: 167 against 169.
constexpr char kHeading[] =
    " Рег.N │ Фамилия             │ Имя       │ Отчество       │ Год рождения │ Школа           "
    "         │ Год окончания │ Адрес                    │ Медаль │ Специальность";

// Every text field filled to its capacity, every number at its widest.
Applicant Full() {
  // With the text columns full, no padding hides a column that is too narrow. The school, for
  // example, takes 25 characters, and its column is 26 wide with the leading space.
  return MakeApplicant({.code = 65535,
                        .sec_name = "Римский-Корсаковская",
                        .first_name = "Александра",
                        .patronymic = "Константиновна!",
                        .birth = 65535,
                        .school = "Средняя школа №1 г.Тамбов",
                        .fin = 65535,
                        .address = "ул. Первомайская, д.12-34",
                        .medal = 1,
                        .speciality = "Журналистика ТВ"});
}

// Starts from an empty string because AppendReportLine adds to what is already there. The result
// carries no line ending.
std::string LineOf(const Applicant& a) {
  std::string line;
  AppendReportLine(a, &line);
  return line;
}

TEST(ReportLine, Lines) {
  Applicant damaged = Full();
  // Overwrites only the first byte of each text field, its length, and leaves the characters
  // intact, so the expected line is the same as for Full().
  for (TextField f : {SecName, FirstName, Patronymic, School, Address, Speciality}) {
    damaged.bytes[f.offset] = 255;
  }
  struct Case {
    Applicant record;
    const char* want;
  };
  // The ten columns are 7, 21, 11, 16, 14, 26, 15, 26, 8 and 16 wide, 160 in all, and nine bars
  // bring the line to 169. The blank record shows that zero numbers print as 0 and a zero medal as
  // "Нет".
  const Case cases[] = {
      {MakeApplicant({.code = 517,
                      .sec_name = "Иванов",
                      .first_name = "Иван",
                      .patronymic = "Петрович",
                      .birth = 1990,
                      .school = "Школа №5",
                      .fin = 2007,
                      .address = "Тамбов",
                      .medal = 1,
                      .speciality = "Физика"}),
       "517    │ Иванов              │ Иван      │ Петрович       │ 1990         │ Школа №5     "
       "            │ 2007          │ Тамбов                   │ Да     │ Физика         "},
      {MakeApplicant({}),
       "0      │                     │           │                │ 0            │              "
       "            │ 0             │                          │ Нет    │                "},
      {Full(),
       "65535  │ Римский-Корсаковская│ Александра│ Константиновна!│ 65535        │ Средняя школа"
       " №1 г.Тамбов│ 65535         │ ул. Первомайская, д.12-34│ Да     │ Журналистика ТВ"},
      {damaged,  // lengths above the capacities read as the capacities
       "65535  │ Римский-Корсаковская│ Александра│ Константиновна!│ 65535        │ Средняя школа"
       " №1 г.Тамбов│ 65535         │ ул. Первомайская, д.12-34│ Да     │ Журналистика ТВ"},
  };
  for (const Case& c : cases) {
    const std::string line = LineOf(c.record);
    // Counted in CP866, where each character is one byte; the UTF-8 text in want is longer.
    EXPECT_EQ(line.size(), 169u);
    EXPECT_EQ(cp866::ToUtf8(line), c.want);
  }
}

TEST(ReportLine, HeadingAndLinesHaveTheirBarsInTheSameColumns) {
  const std::string heading(ReportHeading());
  const std::string line = LineOf(Full());
  EXPECT_EQ(cp866::ToUtf8(heading), kHeading);
  ASSERT_EQ(heading.size(), 167u);
  // The bar takes several bytes in UTF-8 but one in CP866, so its first byte is the whole
  // character.
  const char bar = "│"_cp866.view()[0];
  // Stops at the heading's end; the two further characters of the line belong to the last column.
  // Comparing the two tests for equality catches a bar missing from either side.
  for (size_t i = 0; i < heading.size(); ++i) {
    EXPECT_EQ(heading[i] == bar, line[i] == bar) << "column " << i + 1;
  }
}

class WriteReportTest : public ::testing::Test {
 protected:
  void SetUp() override { StartScriptedConsole(); }
  // WriteReport is given only the file, so the loaded table is state outside the fixture and has
  // to be released between tests.
  void TearDown() override { ReleaseTable(); }

  // The report of the loaded table as WriteReport puts it into a file.
  static std::string Report() {
    File report;
    AssignFile(&report, "report.txt");
    CreateText(&report);
    WriteReport(&report);
    CloseFile(&report);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(TakeIoStatus(), 0);
    return ReadFileBytes("report.txt");
  }

  // As a member it is constructed before SetUp and destroyed after TearDown, so it spans the whole
  // test.
  ScopedTempDir dir_;
};

TEST_F(WriteReportTest, EveryLineEndsInCrLfAndNothingFollows) {
  const Applicant first = MakeApplicant({.code = 1, .sec_name = "Первый"});
  const Applicant third = MakeApplicant({.code = 3, .sec_name = "Третий"});
  // The deleted record sits in the middle to show that it leaves no blank line and does not stop
  // the records after it.
  LoadRecords({first, MakeApplicant({.deleted = 2, .code = 2}), third});
  const std::string head = cp866::FromUtf8(kHeading) + "\r\n" + std::string(170, '-') + "\r\n";
  // Expected lines come from LineOf, so this checks order, skipping and line endings; the column
  // text is checked by the ReportLine tests.
  EXPECT_EQ(Report(), head + LineOf(first) + "\r\n" + LineOf(third) + "\r\n");
}

TEST_F(WriteReportTest, EmptyTableGivesTheTwoHeadingLines) {
  const std::string head = cp866::FromUtf8(kHeading) + "\r\n" + std::string(170, '-') + "\r\n";
  EXPECT_EQ(Report(), head);
  // A table holding only deleted records must give the same report as one with nothing loaded. The
  // second Report() reuses the file name, so the earlier contents must not remain.
  LoadRecords({MakeApplicant({.deleted = 1})});
  EXPECT_EQ(Report(), head);
}

}  // namespace

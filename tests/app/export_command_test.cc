// Menu item 5 as the operator sees it: the questions in their order, the report file, and the
// ways the report can fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/commands.h"
#include "console/console.h"
#include "data/table/report.h"
#include "data/table/table.h"
#include "file/io_status.h"
#include "tests/support/harness.h"
#include "tests/support/loaded_table.h"
#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScriptedConsole();
    WriteFileBytes("vermola.dat", FileOf({kPetrov, kDeleted, kIvanova}));
  }
  void TearDown() override { ReleaseTable(); }

  // The report of these records, in this order.
  static std::string Report(std::initializer_list<Applicant> records) {
    std::string report(ReportHeading());
    report += "\r\n" + std::string(170, '-') + "\r\n";
    for (const Applicant& a : records) {
      AppendReportLine(a, &report);
      report += "\r\n";
    }
    return report;
  }

  // Runs the export with standard output on fd for its length; fd is closed.
  static RunOutcome RunWithStandardOutputOn(int fd) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    RunOutcome outcome = RunScript(ExportCommand);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return outcome;
  }

  // The row above the cursor, where the command's last line stands, without trailing blanks.
  static std::string ShownAbove() {
    std::string row = ScreenRow(CursorRow() - 1);
    return row.erase(row.find_last_not_of(' ') + 1);
  }

  // The run left nothing behind: the table released, no status pending, the data file as it was.
  void ExpectNothingLeft() {
    EXPECT_EQ(Table.Count, 0u);
    EXPECT_FALSE(IoStatusPending());
    EXPECT_EQ(ReadFileBytes("vermola.dat"), FileOf({kPetrov, kDeleted, kIvanova}));
  }

  static inline const Applicant kPetrov =
      MakeApplicant({.code = 517, .sec_name = "Петров", .birth = 1990});
  static inline const Applicant kDeleted =
      MakeApplicant({.deleted = 1, .code = 2, .sec_name = "Удалён"});
  static inline const Applicant kIvanova =
      MakeApplicant({.code = 12, .sec_name = "Иванова", .birth = 1991});
  ScopedTempDir dir_;
};

TEST_F(ExportTest, AsksTheNameThenCreatesTheFileThenAsksWhetherToSort) {
  WriteFileBytes("report.txt", "an older report");
  EXPECT_EQ(RunScript(ExportCommand).kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), "\nИмя файла:");
  EXPECT_EQ(CursorColumn(), 12);

  StartScriptedConsole();
  TypeKeys("report.txt\r");
  EXPECT_EQ(RunScript(ExportCommand).kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), "\nИмя файла: report.txt\nСортировать данные [y/n] ?");
  EXPECT_EQ(ReadFileBytes("report.txt"), "");  // emptied before the question
}

TEST_F(ExportTest, WritesTheReportAndConfirms) {
  struct Case {
    const char* keys;
    std::string report;
  };
  const Case cases[] = {
      {"report.txt\rn", Report({kPetrov, kIvanova})},
      {"report.txt\ry2yn", Report({kIvanova, kPetrov})},
      {"report.txt\ry2nyова\r", Report({kIvanova})},
      {"report.txt\ry3ny1991\r1991\r", Report({kIvanova})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    StartScriptedConsole();
    TypeKeys(cp866::FromUtf8(c.keys));
    EXPECT_EQ(RunScript(ExportCommand).kind, RunOutcome::kReturned);
    EXPECT_EQ(ReadFileBytes("report.txt"), c.report);
    EXPECT_EQ(ShownAbove(), "Данные записаны в файл report.txt");
    ExpectNothingLeft();
  }
}

TEST_F(ExportTest, TheWholeNameIsUsed) {
  const std::string name = std::string(120, 'r') + ".txt";  // a console line holds 126
  TypeKeys(name + "\rn");
  EXPECT_EQ(RunScript(ExportCommand).kind, RunOutcome::kReturned);
  EXPECT_EQ(ReadFileBytes(name), Report({kPetrov, kIvanova}));
  // The confirmation, 23 + 124 characters, wraps onto a second row.
  EXPECT_EQ(ScreenRow(4), "Данные записаны в файл " + name.substr(0, 57));
  EXPECT_EQ(ShownAbove(), name.substr(57));
  ExpectNothingLeft();
}

TEST_F(ExportTest, EmptyNameWritesToStandardOutput) {
  const int captured = open("stdout.txt", O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(captured, 0);
  TypeKeys("\rn");
  const RunOutcome outcome = RunWithStandardOutputOn(captured);

  EXPECT_EQ(outcome.kind, RunOutcome::kReturned);
  EXPECT_EQ(ReadFileBytes("stdout.txt"), Report({kPetrov, kIvanova}));
  EXPECT_EQ(ScreenPicture(), "\nИмя файла:\nДанные записаны в файл");
  EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);  // still open
  ExpectNothingLeft();
}

TEST_F(ExportTest, EmptyNameOnATerminalGoesThroughTheScreen) {
  // Standard output made a terminal: the report must appear on the screen, not on the tty.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int tty = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  TypeKeys("\rn");
  const RunOutcome outcome = RunWithStandardOutputOn(tty);
  fcntl(master, F_SETFL, O_NONBLOCK);
  char byte;
  const ssize_t sent_to_tty = read(master, &byte, 1);
  close(master);

  EXPECT_EQ(outcome.kind, RunOutcome::kReturned);
  EXPECT_LT(sent_to_tty, 1);
  // From row 3 on, the report wraps at column 80: 167, 170 and 169 characters take three rows
  // each, and its line ends are the console's.
  const std::string report = Report({kPetrov, kIvanova});
  std::string want;
  for (size_t start = 0, end; (end = report.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    std::string cells = report.substr(start, end - start);
    cells.resize(size_t{3} * kScreenColumns, ' ');
    want += cp866::ToUtf8(cells);
  }
  std::string shown;
  for (int row = 3; row <= 14; ++row) shown += ScreenRow(row);
  EXPECT_EQ(shown, want);
  EXPECT_EQ(ShownAbove(), "Данные записаны в файл");
  ExpectNothingLeft();
}

TEST_F(ExportTest, ReportThatCannotBeCreatedOrWritten) {
  struct Case {
    const char* keys;
  };
  // A directory that does not exist fails at once, before the sort question; a full device
  // fails when the report is handed over, and then there is no confirmation.
  // The data file itself, by any name, is refused before it could be emptied.
  ASSERT_EQ(mkdir("sub", 0755), 0);
  ASSERT_EQ(symlink("../vermola.dat", "sub/link"), 0);
  const Case cases[] = {{"missing/report.txt\r"}, {"/dev/full\rn"},    {"/dev/full\ry1nn"},
                        {"vermola.dat\r"},        {"./vermola.dat\r"}, {"sub/link\r"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    StartScriptedConsole();
    TypeKeys(c.keys);
    EXPECT_EQ(RunScript(ExportCommand).kind, RunOutcome::kReturned);
    EXPECT_EQ(ShownAbove(), "Ошибка ввода-вывода");
    EXPECT_EQ(ScreenPicture().find("Данные записаны"), std::string::npos);
    ExpectNothingLeft();
  }
  struct stat st;
  EXPECT_NE(stat("missing", &st), 0);

  // An empty name with standard output on a full device.
  StartScriptedConsole();
  TypeKeys("\rn");
  EXPECT_EQ(RunWithStandardOutputOn(open("/dev/full", O_WRONLY)).kind, RunOutcome::kReturned);
  EXPECT_EQ(ShownAbove(), "Ошибка ввода-вывода");
  ExpectNothingLeft();
}

TEST_F(ExportTest, NoDataFile) {
  ASSERT_EQ(unlink("vermola.dat"), 0);
  EXPECT_EQ(RunScript(ExportCommand).kind, RunOutcome::kReturned);
  EXPECT_EQ(ScreenPicture(), "Ошибка: нет данных");
  EXPECT_EQ(CursorRow(), 2);
}

}  // namespace

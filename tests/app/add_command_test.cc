// Record entry: the entry form and the add command, run with scripted keys against the screen
// model in a temporary directory; and opening the data file for appending.
#include "app/add_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/commands.h"
#include "app/menu.h"
#include "console/console.h"
#include "data/record/data_file.h"
#include "file/fault_injection.h"
#include "file/io_status.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

// What the operator types into one form, row by row (UTF-8). The medal answer is a single key;
// every other row ends with Enter.
struct FormKeys {
  std::string code = "517";
  std::string sec_name = "Иванов";
  std::string first_name = "Иван";
  std::string patronymic = "Иванович";
  std::string birth = "2007";
  std::string school = "Школа 5";
  std::string fin = "2024";
  std::string address = "Москва";
  std::string medal = "\r";
  std::string speciality = "Физика";
};

std::string Keys(const FormKeys& f) {
  return cp866::FromUtf8(f.code + "\r" + f.sec_name + "\r" + f.first_name + "\r" + f.patronymic +
                         "\r" + f.birth + "\r" + f.school + "\r" + f.fin + "\r" + f.address + "\r" +
                         f.medal + f.speciality + "\r");
}

// The screen of the default form once it is filled in.
const char kFormScreen[] =
    "Вводите данные\n"
    "Регистрационный номер: 517\n"
    "Фамилия:               Иванов\n"
    "Имя:                   Иван\n"
    "Отчество:              Иванович\n"
    "Год рождения:          2007\n"
    "Учебное заведение:     Школа 5\n"
    "Год окончания:         2024\n"
    "Адрес:                 Москва\n"
    "Специальность:         Физика";

// A record's fields, "|" between them, texts in UTF-8.
std::string Describe(const Applicant& a) {
  std::string out;
  auto number = [&](uint16_t n) { out += std::to_string(n) + "|"; };
  auto text = [&](TextField f) { out += cp866::ToUtf8(GetText(a, f)) + "|"; };
  number(GetFlag(a, Deleted));
  number(GetNumber(a, Code));
  text(SecName);
  text(FirstName);
  text(Patronymic);
  number(GetNumber(a, Birth));
  text(School);
  number(GetNumber(a, Fin));
  text(Address);
  number(GetFlag(a, Medal));
  out += cp866::ToUtf8(GetText(a, Speciality));
  return out;
}

// A record with just a registration number and a surname.
Applicant Record(uint16_t code, std::string_view sec_name = "") {
  ApplicantFields f;
  f.code = code;
  f.sec_name = sec_name;
  return MakeApplicant(f);
}

// One screen row as UTF-8, trailing blanks cut.
std::string Row(int row) {
  std::string text = ScreenRow(row);
  return text.erase(text.find_last_not_of(' ') + 1);
}

const char kDefaultRecord[] = "0|517|Иванов|Иван|Иванович|2007|Школа 5|2024|Москва|1|Физика";

class AddCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { StartScriptedConsole(); }

  // Runs the add command on a fresh console with these keys; returns how it ended.
  RunOutcome::Kind Add(const std::string& keys) {
    StartScriptedConsole();
    TypeKeys(keys);
    return RunScript(AddCommand).kind;
  }

  std::string FileBytes() { return ReadFileBytes(std::string(kDataFileName)); }

  ScopedTempDir dir_;
};

TEST_F(AddCommandTest, FormScreenLineByLine) {
  // Half filled: at the medal question, and nothing written yet.
  std::string keys = Keys({});
  std::string up_to_medal = keys.substr(0, keys.size() - cp866::FromUtf8("\rФизика\r").size());
  EXPECT_EQ(Add(up_to_medal), RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(),
            "Вводите данные\n"
            "Регистрационный номер: 517\n"
            "Фамилия:               Иванов\n"
            "Имя:                   Иван\n"
            "Отчество:              Иванович\n"
            "Год рождения:          2007\n"
            "Учебное заведение:     Школа 5\n"
            "Год окончания:         2024\n"
            "Адрес:                 Москва\n"
            "Медаль [y/n] ?");
  EXPECT_EQ(CursorColumn(), 15);
  EXPECT_EQ(CursorRow(), 10);
  EXPECT_EQ(FileBytes(), "");  // created on first use

  // Filled: the medal question gone, one empty line, then the question whether to go on. The
  // record is already in the file.
  EXPECT_EQ(Add(keys), RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), std::string(kFormScreen) + "\n\nПродолжить ввод [y/n] ?");
  EXPECT_EQ(CursorColumn(), 24);
  EXPECT_EQ(CursorRow(), 12);
  ASSERT_EQ(FileBytes().size(), 124u);
  EXPECT_EQ(Describe(RecordAt(FileBytes(), 0)), kDefaultRecord);

  // Answered no: the question erased, the cursor where it began.
  EXPECT_EQ(Add(keys + "n"), RunOutcome::kReturned);
  EXPECT_EQ(ScreenPicture(), kFormScreen);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 12);
  ASSERT_EQ(FileBytes().size(), 248u);
  EXPECT_EQ(Describe(RecordAt(FileBytes(), 1)), kDefaultRecord);
}

// Empty lines before the registration number push the form down to the bottom row: erasing the
// medal question there scrolls the screen, and its row stays blank above the speciality.
TEST_F(AddCommandTest, MedalQuestionOnTheBottomRowLeavesABlankRow) {
  FormKeys form;
  form.code = std::string(15, '\r') + "517";
  EXPECT_EQ(Add(Keys(form)), RunOutcome::kWaitingForKeys);
  EXPECT_EQ(Row(21), "Адрес:                 Москва");
  EXPECT_EQ(Row(22), "");
  EXPECT_EQ(Row(23), "Специальность:         Физика");
}

TEST_F(AddCommandTest, NumbersKeepTheirLow16Bits) {
  struct Case {
    std::string typed;
    uint16_t stored;
  };
  const Case cases[] = {
      {"70000", 4464}, {"65536", 0}, {"65535", 65535}, {"-1", 65535}, {"$1F", 31}, {"  42 x", 42},
  };
  for (const Case& c : cases) {
    unlink("vermola.dat");
    FormKeys form;
    form.code = form.birth = form.fin = c.typed;
    EXPECT_EQ(Add(Keys(form) + "n"), RunOutcome::kReturned) << c.typed;
    Applicant a = RecordAt(FileBytes(), 0);
    EXPECT_EQ(GetNumber(a, Code), c.stored) << c.typed;
    EXPECT_EQ(GetNumber(a, Birth), c.stored) << c.typed;
    EXPECT_EQ(GetNumber(a, Fin), c.stored) << c.typed;
  }
}

TEST_F(AddCommandTest, TextsAreCutToTheirFieldsAndMayBeEmpty) {
  const std::string thirty = "Абвгдежзийклмнопрстуфхцчшщъыьэ";
  FormKeys form;
  form.sec_name = form.first_name = form.patronymic = form.school = form.address = form.speciality =
      thirty;
  EXPECT_EQ(Add(Keys(form) + "n"), RunOutcome::kReturned);
  // The whole line is echoed; what is past the capacity is dropped with the rest of the line.
  std::string screen =
      "Вводите данные\n"
      "Регистрационный номер: 517\n"
      "Фамилия:               *\n"
      "Имя:                   *\n"
      "Отчество:              *\n"
      "Год рождения:          2007\n"
      "Учебное заведение:     *\n"
      "Год окончания:         2024\n"
      "Адрес:                 *\n"
      "Специальность:         *";
  for (size_t at; (at = screen.find('*')) != std::string::npos;) screen.replace(at, 1, thirty);
  EXPECT_EQ(ScreenPicture(), screen);
  auto first = [&](size_t n) { return cp866::ToUtf8(cp866::FromUtf8(thirty).substr(0, n)); };
  EXPECT_EQ(Describe(RecordAt(FileBytes(), 0)), "0|517|" + first(20) + "|" + first(10) + "|" +
                                                    first(15) + "|2007|" + first(25) + "|2024|" +
                                                    first(25) + "|1|" + first(15));

  FormKeys empty;
  empty.sec_name = empty.first_name = empty.patronymic = empty.school = empty.address =
      empty.speciality = "";
  EXPECT_EQ(Add(Keys(empty) + "n"), RunOutcome::kReturned);
  Applicant a = RecordAt(FileBytes(), 1);
  EXPECT_EQ(Describe(a), "0|517||||2007||2024||1|");
  for (TextField f : {SecName, FirstName, Patronymic, School, Address, Speciality}) {
    EXPECT_EQ(a.bytes[f.offset], 0) << f.offset;
  }
}

TEST_F(AddCommandTest, MedalAnswers) {
  struct Case {
    std::string key;
    uint8_t medal;
  };
  for (const Case& c : {Case{"\r", 1}, Case{"\x1b", 0}, Case{"q5\x1b", 0}}) {
    unlink("vermola.dat");
    FormKeys form;
    form.medal = c.key;
    EXPECT_EQ(Add(Keys(form) + "n"), RunOutcome::kReturned);
    EXPECT_EQ(GetFlag(RecordAt(FileBytes(), 0), Medal), c.medal);
    EXPECT_EQ(ScreenPicture(), kFormScreen);  // the answer leaves no trace
  }
}

TEST_F(AddCommandTest, TwoFormsThenNoKeepTheEntryBufferBetweenThem) {
  FormKeys first;
  first.sec_name = "Константинопольский";
  first.code = "1";
  FormKeys second;
  second.sec_name = "Ли";
  second.code = "2";
  second.medal = "\x1b";
  EXPECT_EQ(Add(Keys(first) + "\r" + Keys(second) + "\x1b"), RunOutcome::kReturned);

  const std::string bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 248u);
  EXPECT_EQ(Describe(RecordAt(bytes, 0)),
            "0|1|Константинопольский|Иван|Иванович|2007|Школа 5|2024|Москва|1|Физика");
  EXPECT_EQ(Describe(RecordAt(bytes, 1)), "0|2|Ли|Иван|Иванович|2007|Школа 5|2024|Москва|0|Физика");
  // After "Ли" the surname field still holds the end of the longer surname before it.
  const int after_value = SecName.offset + 1 + 2;
  EXPECT_EQ(bytes.substr(124 + after_value, 17), bytes.substr(after_value, 17));
  EXPECT_EQ(cp866::ToUtf8(bytes.substr(124 + after_value, 17)), "нстантинопольский");
  // Each form starts on a cleared screen.
  EXPECT_EQ(Row(2), "Регистрационный номер: 2");
}

TEST_F(AddCommandTest, NonNumberAsksTheRowAgainInPlace) {
  // Text at the first number row: the row is cleared and the label written again.
  EXPECT_EQ(Add(cp866::FromUtf8("abc\r")), RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), "Вводите данные\nРегистрационный номер:");
  EXPECT_EQ(CursorColumn(), 24);
  EXPECT_EQ(CursorRow(), 2);

  // Empty lines first and a wrapped line of text: every row the entry took is cleared.
  EXPECT_EQ(Add("\r\r" + std::string(100, 'x') + "\r"), RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), "Вводите данные\nРегистрационный номер:");
  EXPECT_EQ(CursorColumn(), 24);
  EXPECT_EQ(CursorRow(), 2);

  // Bad entries at all three number rows, then numbers: the form ends up as if typed right.
  // The " 1" after the bad text is discarded with its line, not taken as the number.
  FormKeys form;
  form.code = "xyz 1\rabc\r517";
  form.birth = std::string(32, '0') + "1\r2007";  // more than 32 bytes: no number
  form.fin = "\r\r-\r2024";
  EXPECT_EQ(Add(Keys(form) + "n"), RunOutcome::kReturned);
  EXPECT_EQ(ScreenPicture(), kFormScreen);
  EXPECT_EQ(Describe(RecordAt(FileBytes(), 0)), kDefaultRecord);
}

TEST_F(AddCommandTest, NonNumberAfterEmptyLinesThatScrolledTheScreen) {
  // From row 8, 20 empty lines and a line of text scroll the form up by 4 rows.
  FormKeys form;
  form.fin = std::string(20, '\r') + "x\r2024";
  std::string keys = Keys(form);
  EXPECT_EQ(Add(keys.substr(0, keys.find("2024"))), RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(),
            "Отчество:              Иванович\n"
            "Год рождения:          2007\n"
            "Учебное заведение:     Школа 5\n"
            "Год окончания:");
  EXPECT_EQ(CursorColumn(), 24);
  EXPECT_EQ(CursorRow(), 4);

  EXPECT_EQ(Add(keys + "n"), RunOutcome::kReturned);
  EXPECT_EQ(Describe(RecordAt(FileBytes(), 0)), kDefaultRecord);
  EXPECT_EQ(Row(5), "Адрес:                 Москва");
}

TEST_F(AddCommandTest, NonNumberThatCopiesTheLabelAfterTheScreenScrolled) {
  // The last number row's label on row 24, an empty line, then the label's own text as the entry:
  // the screen scrolls by one, and the row wiped and asked again is the label's, not the copy's.
  FormKeys form;
  form.code = std::string(16, '\r') + "517";
  form.fin = "\rГод окончания:         x\r2024";
  const std::string keys = Keys(form);
  EXPECT_EQ(Add(keys.substr(0, keys.find("2024"))), RunOutcome::kWaitingForKeys);
  EXPECT_EQ(Row(22), "Учебное заведение:     Школа 5");
  EXPECT_EQ(Row(23), "Год окончания:");
  EXPECT_EQ(Row(24), "");
  EXPECT_EQ(CursorColumn(), 24);
  EXPECT_EQ(CursorRow(), 23);

  EXPECT_EQ(Add(keys + "n"), RunOutcome::kReturned);
  EXPECT_EQ(Describe(RecordAt(FileBytes(), 0)), kDefaultRecord);
}

TEST_F(AddCommandTest, AppendsAfterTheLastWholeRecord) {
  const Applicant old = Record(9, "Старый");
  WriteFileBytes("vermola.dat", DataFileBytes({old}) + "\x01");  // 125 bytes
  EXPECT_EQ(Add(Keys({}) + "n"), RunOutcome::kReturned);
  const std::string bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 248u);
  EXPECT_EQ(bytes.substr(0, 124), DataFileBytes({old}));
  EXPECT_EQ(Describe(RecordAt(bytes, 1)), kDefaultRecord);
}

TEST_F(AddCommandTest, BreakInAHalfFilledFormWritesNothingOfIt) {
  TypeKeys(Keys({}) + "\r" + cp866::FromUtf8("12\rПетров\r"));
  TypeBreak();
  RunOutcome outcome = RunScript(AddCommand);
  EXPECT_EQ(outcome.kind, RunOutcome::kProgramEnded);
  EXPECT_EQ(outcome.exit_code, 255);
  const std::string bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 124u);
  EXPECT_EQ(Describe(RecordAt(bytes, 0)), kDefaultRecord);
}

TEST_F(AddCommandTest, FileThatCannotBeOpenedOrCreatedShowsAnErrorBelowTheMenu) {
  const std::string kWant =
      std::string(kMenuPicture) + "\nОшибка ввода-вывода\nPress any key to continue";
  mkdir("vermola.dat", 0755);
  TypeKeys("2");
  EXPECT_EQ(RunScript(MainMenu).kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), kWant);
  rmdir("vermola.dat");

  // A file that cannot be written counts as missing, and creating over it fails.
  const std::string old = DataFileBytes({Record(9)});
  WriteFileBytes("vermola.dat", old);
  chmod("vermola.dat", 0444);
  std::string why_not;
  bool shown = RunUnprivileged(
      [&] {
        StartScriptedConsole();
        TypeKeys("2");
        return RunScript(MainMenu).kind == RunOutcome::kWaitingForKeys && ScreenPicture() == kWant;
      },
      &why_not);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  EXPECT_TRUE(shown);
  EXPECT_EQ(FileBytes(), old);
}

// The error after a form whose record could not be written: shown where the question would be,
// and the command returns to the menu's pause.
const std::string kWriteFailedScreen =
    std::string(kFormScreen) + "\n\nОшибка ввода-вывода\nPress any key to continue";

TEST_F(AddCommandTest, WriteThatFailsEndsTheCommandWithAnError) {
  // The disk full at the first record's write.
  ResetSysCalls();
  FailSysCall(SysCall::kWrite, 1, ENOSPC);
  TypeKeys("2" + Keys({}));
  EXPECT_EQ(RunScript(MainMenu).kind, RunOutcome::kWaitingForKeys);
  ResetSysCalls();
  EXPECT_EQ(ScreenPicture(), kWriteFailedScreen);
  EXPECT_EQ(FileBytes(), "");
}

TEST_F(AddCommandTest, WriteThatFailsPartWayLeavesNoPartialRecord) {
  // A file size limit of 200 bytes lets the first record through and cuts the second short.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit limited = saved;
  limited.rlim_cur = 200;
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  TypeKeys("2" + Keys({}) + "\r" + Keys({}));
  RunOutcome::Kind kind = RunScript(MainMenu).kind;
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(kind, RunOutcome::kWaitingForKeys);
  EXPECT_EQ(ScreenPicture(), kWriteFailedScreen);
  const std::string bytes = FileBytes();
  ASSERT_EQ(bytes.size(), 124u);
  EXPECT_EQ(Describe(RecordAt(bytes, 0)), kDefaultRecord);
}

TEST(OpenForAppend, NextRecordGoesAfterTheLastWholeOne) {
  struct Case {
    size_t length;
    int64_t count;
    size_t after_append;
  };
  const Case cases[] = {{0, 0, 124}, {124, 1, 248}, {125, 1, 248}, {250, 2, 372}};
  for (const Case& c : cases) {
    ScopedTempDir dir;
    StartScriptedConsole();
    std::string old;
    for (size_t i = 0; i < c.length; ++i) old += static_cast<char>('a' + i % 26);
    WriteFileBytes("vermola.dat", old);
    OpenForAppend(&DataFile);
    EXPECT_EQ(FileRecordCount(&DataFile), c.count);
    const Applicant added = Record(517);
    EXPECT_TRUE(AppendRecords(&DataFile, &added, 1));
    CloseFile(&DataFile);
    EXPECT_EQ(TakeIoStatus(), 0);
    const std::string bytes = ReadFileBytes("vermola.dat");
    ASSERT_EQ(bytes.size(), c.after_append) << c.length;
    EXPECT_EQ(bytes.substr(0, c.count * 124), old.substr(0, c.count * 124));
    EXPECT_EQ(bytes.substr(c.count * 124), DataFileBytes({added}));
  }
}

TEST(OpenForAppend, CreatesAMissingFileAndFailsOnAnUnwritableOne) {
  ScopedTempDir dir;
  StartScriptedConsole();
  OpenForAppend(&DataFile);
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_EQ(FileRecordCount(&DataFile), 0);
  CloseFile(&DataFile);
  EXPECT_EQ(ReadFileBytes("vermola.dat"), "");

  WriteFileBytes("vermola.dat", DataFileBytes({Record(0)}));
  chmod("vermola.dat", 0444);
  std::string why_not;
  bool failed = RunUnprivileged(
      [] {
        OpenForAppend(&DataFile);
        return TakeIoStatus() != 0 && DataFile.fd == -1;
      },
      &why_not);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  EXPECT_TRUE(failed);
  EXPECT_EQ(ReadFileBytes("vermola.dat"), DataFileBytes({Record(0)}));
}

}  // namespace

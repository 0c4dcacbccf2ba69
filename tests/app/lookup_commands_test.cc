// The lookup by registration number, and the delete and view commands, run with scripted keys
// against the screen model in a temporary directory.
#include "app/lookup_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "app/menu.h"
#include "console/console.h"
#include "data/record/data_file.h"
#include "file/io_status.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

// Exercises FindByCode directly, and the delete and view commands mostly through the menu, with
// the data file as the state they share. A test writes vermola.dat, types a menu digit and a
// number, then compares the screen with LookupScreen and the file with its earlier bytes. A
// deletion shows up as one changed byte, the flag at the start of a 124-byte record, so record n
// changes at offset n * 124. Each menu run starts a fresh console, but the file carries over,
// which lets one test delete repeatedly.
Applicant Record(uint8_t deleted, uint16_t code, std::string_view sec_name = "") {
  ApplicantFields f;
  f.deleted = deleted;
  f.code = code;
  f.sec_name = sec_name;
  return MakeApplicant(f);
}

// The screen below the menu after a delete or view that showed result, up to the pause.
std::string LookupScreen(std::string_view heading, std::string_view typed,
                         std::string_view result) {
  // The typed text is echoed as entered, so a caller passes "abc" here even when it is not a
  // number.
  return std::string(kMenuPicture) + "\n\n" + std::string(heading) +
         "\nРегистрационный номер: " + std::string(typed) + "\n" + std::string(result) +
         "\n\nPress any key to continue";
}
const char kDeleteHeading[] = "----- Удаление записей -----";
const char kViewHeading[] = "----- Просмотр записей -----";

// The offsets at which two files of the same length differ.
std::vector<size_t> ChangedOffsets(const std::string& before, const std::string& after) {
  std::vector<size_t> changed;
  // A changed length returns one offset that no expected list contains, so a command that grew or
  // cut the file fails the comparison.
  if (before.size() != after.size()) return {size_t(-1)};
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i]) changed.push_back(i);
  }
  return changed;
}

class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override { StartScriptedConsole(); }

  // Runs the menu on a fresh console with these keys (CP866 or ASCII) until it waits.
  void RunMenu(const std::string& keys) {
    // The console is restarted here as well as in SetUp, so a second run in one test sees no
    // screen or keys of the first.
    StartScriptedConsole();
    TypeKeys(keys);
    // The keys cover the menu choice and the number but not the pause after the command, so the
    // run stops there with the result still on screen.
    EXPECT_EQ(RunScript(MainMenu).kind, RunOutcome::kWaitingForKeys);
  }

  std::string FileBytes() { return ReadFileBytes(std::string(kDataFileName)); }

  ScopedTempDir dir_;
};

TEST_F(LookupTest, FindByCodeTakesTheFirstLiveRecordInTheFile) {
  // A partial record at the end, which would read as a live number 42, never matches.
  WriteFileBytes("vermola.dat", DataFileBytes({Record(0, 12), Record(1, 7), Record(2, 7),
                                               Record(0, 7), Record(0, 12), Record(0, 0)}) +
                                    std::string("\0\x2a\0", 3));
  struct Case {
    uint16_t code;
    int32_t position;
  };
  // Number 12 is live at 0 and 4, and the first wins. Number 7 is passed over at 1 and 2, as flags
  // 1 and 2 both mean deleted, and found at 3.
  for (Case c : {Case{12, 0}, Case{7, 3}, Case{0, 5}, Case{42, -1}, Case{13, -1}}) {
    EXPECT_EQ(FindByCode(c.code), c.position) << c.code;
    EXPECT_EQ(TakeIoStatus(), 0);
  }
  // A status still pending from the entry makes it find nothing, and is taken.
  FailIo(kIoBadNumber);
  EXPECT_EQ(FindByCode(12), -1);
  EXPECT_EQ(TakeIoStatus(), 0);
}

TEST_F(LookupTest, FindByCodeFindsNothingWithoutAUsableFile) {
  EXPECT_EQ(FindByCode(0), -1);  // missing
  WriteFileBytes("vermola.dat", "");
  EXPECT_EQ(FindByCode(0), -1);
  // All these bytes are zero, so if the fragment were taken as a record it would be a live one
  // with number 0, the number looked for.
  WriteFileBytes("vermola.dat", std::string(123, '\0'));  // one byte short of a record
  EXPECT_EQ(FindByCode(0), -1);
  // The file has to go first, since mkdir fails while the name is taken.
  unlink("vermola.dat");
  mkdir("vermola.dat", 0755);
  EXPECT_EQ(FindByCode(0), -1);
  EXPECT_EQ(TakeIoStatus(), 0);
  // The failed lookups must leave neither a pending status nor an open descriptor behind.
  EXPECT_EQ(DataFile.fd, -1);
}

TEST_F(LookupTest, LookupAndDeletionReachPast32767) {
  constexpr int kRecords = 40000;
  // Zero bytes make every record live; the loop then fills in only the numbers.
  std::string bytes(size_t{kRecords} * kApplicantSize, '\0');
  for (int i = 0; i < kRecords; ++i) {
    // The number follows the flag byte, low byte first: 39999 is 0x9C3F, stored as 0x3F, 0x9C.
    bytes[size_t(i) * kApplicantSize + 1] = static_cast<char>(i & 0xFF);
    bytes[size_t(i) * kApplicantSize + 2] = static_cast<char>(i >> 8);
  }
  WriteFileBytes("vermola.dat", bytes);
  // Record i has number i; the lookup reads the file in blocks of 528 records.
  for (int32_t code : {0, 527, 528, 32767, 32768, 39999}) EXPECT_EQ(FindByCode(code), code);
  EXPECT_EQ(FindByCode(40000), -1);

  // The first 3 chooses deletion in the menu; the number typed is 39999.
  RunMenu("339999\r");
  EXPECT_EQ(ScreenPicture(), LookupScreen(kDeleteHeading, "39999", "Запись удалена"));
  EXPECT_EQ(ChangedOffsets(bytes, FileBytes()), std::vector<size_t>{size_t{39999} * 124});
  EXPECT_EQ(FindByCode(39999), -1);
}

TEST_F(LookupTest, DeleteMarksOneRecordAtATime) {
  // Two live records share number 12, at offsets 0 and 248, with another number between them.
  const std::string before =
      DataFileBytes({Record(0, 12, "Первый"), Record(0, 7, "Другой"), Record(0, 12, "Второй")});
  WriteFileBytes("vermola.dat", before);

  RunMenu("312\r");
  EXPECT_EQ(ScreenPicture(), LookupScreen(kDeleteHeading, "12", "Запись удалена"));
  // The prompt is 25 characters long, so the cursor waits in column 26.
  EXPECT_EQ(CursorColumn(), 26);
  EXPECT_EQ(CursorRow(), 16);
  EXPECT_EQ(ChangedOffsets(before, FileBytes()), std::vector<size_t>{0});
  EXPECT_EQ(FileBytes()[0], 1);

  RunMenu("312\r");
  EXPECT_EQ(ScreenPicture(), LookupScreen(kDeleteHeading, "12", "Запись удалена"));
  // The first record is now skipped as deleted, so the same keys reach the second one. A third run
  // finds no live 12 and changes nothing.
  EXPECT_EQ(ChangedOffsets(before, FileBytes()), (std::vector<size_t>{0, 248}));

  RunMenu("312\r");
  EXPECT_EQ(ScreenPicture(), LookupScreen(kDeleteHeading, "12", "Запись не найдена"));
  EXPECT_EQ(ChangedOffsets(before, FileBytes()), (std::vector<size_t>{0, 248}));
}

TEST_F(LookupTest, TypedNumberKeepsItsLow16BitsAndTextFindsNothing) {
  const std::string before = DataFileBytes({Record(0, 0), Record(0, 1), Record(0, 12)});
  struct Case {
    std::string keys;  // what is typed at the prompt, for one or two deletions
    int deletions;
    std::vector<size_t> changed;
  };
  // Two of these wrap to number 1: 65537 - 65536 = 1 and -65535 + 65536 = 1, so the record at
  // offset 124 is deleted.
  const Case cases[] = {
      {"65537\r", 1, {124}},
      {"-65535\r", 1, {124}},
      {"  12  tail\r", 1, {248}},
      {"abc\r", 1, {}},  // even though a live record with number 0 exists
      // The rest of a line that was not a number goes with it; it does not answer the next
      // prompt.
      {"abc 12\r1\r", 2, {124}},
      // More than 32 bytes is no number, though its first 32 would read as 0.
      {std::string(32, '0') + "12\r", 1, {}},
  };
  for (const Case& c : cases) {
    WriteFileBytes("vermola.dat", before);
    StartScriptedConsole();
    TypeKeys(c.keys);
    // Called without the menu, the command returns with no pause, so two deletions can take their
    // lines from one set of keys.
    EXPECT_EQ(RunScript([&] {
                for (int i = 0; i < c.deletions; ++i) DeleteCommand();
              }).kind,
              RunOutcome::kReturned)
        << c.keys;
    EXPECT_EQ(ChangedOffsets(before, FileBytes()), c.changed) << c.keys;
    EXPECT_EQ(TakeIoStatus(), 0);
  }
  WriteFileBytes("vermola.dat", before);
  RunMenu("3abc\r");
  EXPECT_EQ(ScreenPicture(), LookupScreen(kDeleteHeading, "abc", "Запись не найдена"));
}

TEST_F(LookupTest, ViewShowsTheCardOnAScreenOfItsOwn) {
  ApplicantFields f;
  f.code = 517;
  f.sec_name = "Иванов";
  f.first_name = "Иван";
  f.patronymic = "Иванович";
  f.birth = 2007;
  f.school = "Школа 5";
  f.fin = 2024;
  f.address = "Москва";
  f.medal = 1;
  f.speciality = "Физика";
  // The deleted record with the same number comes first, so the card must come from the second.
  WriteFileBytes("vermola.dat", DataFileBytes({Record(1, 517, "Удалённый"), MakeApplicant(f)}));
  const std::string before = FileBytes();

  RunMenu("4517\r");
  EXPECT_EQ(ScreenPicture(),
            "Личные данные абитуриента\n"
            "\n"
            "Регистрационный номер: 517\n"
            "Фамилия:               Иванов\n"
            "Имя:                   Иван\n"
            "Отчество:              Иванович\n"
            "Год рождения:          2007\n"
            "Учебное заведение:     Школа 5\n"
            "Год окончания:         2024\n"
            "Адрес:                 Москва\n"
            "Медаль:                Да\n"
            "Специальность:         Физика\n"
            "\n"
            "Press any key to continue");
  EXPECT_EQ(FileBytes(), before);
}

TEST_F(LookupTest, CardShowsValuesAsStored) {
  ApplicantFields empty;
  empty.code = 65535;
  // The 20 letters fill the surname field, so a length byte of 200 must show exactly these and
  // nothing of the next field.
  Applicant medal_two = Record(0, 0, "ABCDEFGHIJKLMNOPQRST");
  SetFlag(&medal_two, Medal, 2);
  medal_two.bytes[SecName.offset] = 200;  // damaged: longer than the field
  SetText(&medal_two, FirstName, "Иван"_cp866);
  struct Case {
    Applicant record;
    std::string card;  // its lines from the registration number to the speciality
  };
  // Numbers show even when 0, while an empty text leaves its label alone on the line. Medal 2
  // shows as "Да".
  const Case cases[] = {
      {MakeApplicant(empty),
       "Регистрационный номер: 65535\n"
       "Фамилия:\n"
       "Имя:\n"
       "Отчество:\n"
       "Год рождения:          0\n"
       "Учебное заведение:\n"
       "Год окончания:         0\n"
       "Адрес:\n"
       "Медаль:                Нет\n"
       "Специальность:"},
      {medal_two,
       "Регистрационный номер: 0\n"
       "Фамилия:               ABCDEFGHIJKLMNOPQRST\n"
       "Имя:                   Иван\n"
       "Отчество:\n"
       "Год рождения:          0\n"
       "Учебное заведение:\n"
       "Год окончания:         0\n"
       "Адрес:\n"
       "Медаль:                Да\n"
       "Специальность:"},
  };
  for (const Case& c : cases) {
    WriteFileBytes("vermola.dat", DataFileBytes({c.record}));
    // The number is read back from the record, so the first case types 4 and then 65535, the
    // largest the field holds.
    RunMenu("4" + std::to_string(GetNumber(c.record, Code)) + "\r");
    EXPECT_EQ(ScreenPicture(),
              "Личные данные абитуриента\n\n" + c.card + "\n\nPress any key to continue");
  }
}

TEST_F(LookupTest, ViewOfADeletedNumberFindsNothing) {
  // Number 6 exists twice, with flags 1 and 2, and the view treats both as deleted.
  WriteFileBytes("vermola.dat", DataFileBytes({Record(0, 5), Record(1, 6), Record(2, 6)}));
  RunMenu("46\r");
  EXPECT_EQ(ScreenPicture(), LookupScreen(kViewHeading, "6", "Запись не найдена"));
  EXPECT_EQ(CursorRow(), 16);
}

TEST_F(LookupTest, WithoutAUsableFileBothCommandsFindNothing) {
  struct Setup {
    const char* what;
    void (*make)();
  };
  const Setup setups[] = {
      {"missing", [] {}},
      {"empty", [] { WriteFileBytes("vermola.dat", ""); }},
      {"directory", [] { mkdir("vermola.dat", 0755); }},
  };
  for (const Setup& s : setups) {
    // The previous setup may have left a directory or a file. Each call removes one kind and fails
    // without effect on the other, so the results are not checked.
    rmdir("vermola.dat");
    unlink("vermola.dat");
    s.make();
    // The digit 3 or 4 picks the command and 0 is the number, the one that zeroed bytes would seem
    // to match.
    RunMenu("30\r");
    EXPECT_EQ(ScreenPicture(), LookupScreen(kDeleteHeading, "0", "Запись не найдена")) << s.what;
    RunMenu("40\r");
    EXPECT_EQ(ScreenPicture(), LookupScreen(kViewHeading, "0", "Запись не найдена")) << s.what;
  }
}

TEST_F(LookupTest, FileThatCannotBeWrittenCountsAsMissing) {
  const std::string before = DataFileBytes({Record(0, 5)});
  WriteFileBytes("vermola.dat", before);
  chmod("vermola.dat", 0444);
  std::string why_not;
  // Permission bits do not stop a privileged user from writing, so the commands have to run
  // without privileges for mode 0444 to count.
  bool not_found = RunUnprivileged(
      [&] {
        bool ok = true;
        for (const char* command : {"3", "4"}) {
          StartScriptedConsole();
          TypeKeys(std::string(command) + "5\r");
          // The view only reads, yet it too is expected to find nothing. Both outcomes are folded
          // into one bool, which is checked after the call.
          ok = ok && RunScript(MainMenu).kind == RunOutcome::kWaitingForKeys &&
               ScreenPicture() == LookupScreen(command[0] == '3' ? kDeleteHeading : kViewHeading,
                                               "5", "Запись не найдена");
        }
        return ok;
      },
      &why_not);
  // A reason in why_not skips the test before not_found is judged.
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  EXPECT_TRUE(not_found);
  EXPECT_EQ(FileBytes(), before);
}

}  // namespace

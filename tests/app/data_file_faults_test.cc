// The data file failing under the commands: one that is a directory or may not be written, one
// removed or cut short between commands, and a disk that fills up while applicants are added.
// Each case checks what the operator sees, from the menu's pause back, and what the files hold.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/menu.h"
#include "data/table/report.h"
#include "data/table/table.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

const Applicant kIvanov = MakeApplicant({.code = 5, .sec_name = "Иванов", .first_name = "Иван"});
const Applicant kPetrov = MakeApplicant({.code = 6, .sec_name = "Петров", .first_name = "Пётр"});
const Applicant kSidorov = MakeApplicant({.code = 7, .sec_name = "Сидоров", .first_name = "Сидор"});

// What delete (3) or view (4) leaves below the menu when it finds nothing.
std::string NotFound(char command, const char* number) {
  return std::string("\n\n") +
         (command == '3' ? "----- Удаление записей -----" : "----- Просмотр записей -----") +
         "\nРегистрационный номер: " + number + "\nЗапись не найдена\n\nPress any key to continue";
}

const char kNoData[] = "\nОшибка: нет данных\nPress any key to continue";
const char kIoError[] = "\nОшибка ввода-вывода\nPress any key to continue";

// The keys of one form: registration number and surname, every other row left empty, no medal.
std::string Form(int code, const char* sec_name) {
  return std::to_string(code) + "\r" + cp866::FromUtf8(sec_name) + "\r\r\r0\r\r0\r\r\x1b\r";
}

struct CommandCase {
  const char* keys;  // from the menu on
  std::string below;
};

// Every command on a data file that it cannot open for reading and writing: browse and export
// find no data, delete and view find no record, add cannot create the file over it.
std::vector<CommandCase> UnusableFileCases() {
  return {{"1", kNoData},
          {"2", kIoError},
          {"35\r", NotFound('3', "5")},
          {"45\r", NotFound('4', "5")},
          {"5", kNoData}};
}

TEST(DataFileFaults, DirectoryInItsPlace) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir("vermola.dat", 0755), 0);
  ASSERT_EQ(mkdir("vermola.dat/inside", 0755), 0);
  for (const CommandCase& c : UnusableFileCases()) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(MenuBelow(c.keys), c.below);
    struct stat st;
    ASSERT_EQ(stat("vermola.dat/inside", &st), 0);  // the directory is as it was
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
}

TEST(DataFileFaults, FileThatMayNotBeWritten) {
  ScopedTempDir dir;
  const std::string before = DataFileBytes({kIvanov, kPetrov});
  WriteFileBytes("vermola.dat", before);
  ASSERT_EQ(chmod("vermola.dat", 0444), 0);
  // The checks run as a user for whom the mode counts; each leaves its screen in a file here.
  std::string why_not;
  const bool ran = RunUnprivileged(
      [] {
        for (const CommandCase& c : UnusableFileCases()) {
          WriteFileBytes(std::string("below-") + c.keys[0], MenuBelow(c.keys));
        }
        return true;
      },
      &why_not);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  ASSERT_TRUE(ran);
  for (const CommandCase& c : UnusableFileCases()) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(ReadFileBytes(std::string("below-") + c.keys[0]), c.below);
  }
  EXPECT_EQ(ReadFileBytes("vermola.dat"), before);
}

// What browse leaves below the menu after a no to the sort question: the page of these rows.
std::string Listing(std::initializer_list<const char*> rows) {
  std::string picture =
      "Рег.N │           ФИО           │ Медаль │ Специальность\n"
      "──────┼─────────────────────────┼────────┼──────────────";
  for (const char* row : rows) picture += std::string("\n") + row;
  return picture + "\n\nPress any key to continue";
}

TEST(DataFileFaults, FileCutShortOrRemovedBetweenCommands) {
  ScopedTempDir dir;
  WriteFileBytes("vermola.dat", DataFileBytes({kIvanov, kPetrov, kSidorov}));
  const char* kIvanovRow = "5     │ Иванов И. .             │ Нет    │";
  ASSERT_EQ(MenuBelow("1n"), Listing({kIvanovRow, "6     │ Петров П. .             │ Нет    │",
                                      "7     │ Сидоров С. .            │ Нет    │"}));

  // Cut to one record and part of the next: what is left of the second is no record.
  ASSERT_EQ(truncate("vermola.dat", 200), 0);
  EXPECT_EQ(MenuBelow("1n"), Listing({kIvanovRow}));
  EXPECT_EQ(MenuBelow("36\r"), NotFound('3', "6"));
  EXPECT_EQ(MenuBelow("5report.txt\rn"),
            "\n\nИмя файла: report.txt\nДанные записаны в файл report.txt\nPress any key to "
            "continue");
  std::string report(ReportHeading());
  report += "\r\n" + std::string(kReportRuleWidth, '-') + "\r\n";
  AppendReportLine(kIvanov, &report);
  report += "\r\n";
  EXPECT_EQ(ReadFileBytes("report.txt"), report);
  EXPECT_EQ(ReadFileBytes("vermola.dat").size(), 200u);
  // The next record goes over the partial one; the whole one before it stays as it was.
  MenuBelow("2" + Form(8, "Новиков") + "n");
  const std::string bytes = ReadFileBytes("vermola.dat");
  ASSERT_EQ(bytes.size(), 248u);
  EXPECT_EQ(bytes.substr(0, 124), DataFileBytes({kIvanov}));
  EXPECT_EQ(cp866::ToUtf8(GetText(RecordAt(bytes, 1), SecName)), "Новиков");
  const std::string picture = MenuBelow("48\r");
  EXPECT_NE(picture.find("Фамилия:               Новиков"), std::string::npos) << picture;

  // Removed: nothing to show, nothing to find, and only the add command makes a new file.
  ASSERT_EQ(unlink("vermola.dat"), 0);
  for (const CommandCase& c : std::vector<CommandCase>{{"1", kNoData},
                                                       {"35\r", NotFound('3', "5")},
                                                       {"45\r", NotFound('4', "5")},
                                                       {"5", kNoData}}) {
    SCOPED_TRACE(c.keys);
    EXPECT_EQ(MenuBelow(c.keys), c.below);
    EXPECT_NE(access("vermola.dat", F_OK), 0);
  }
  MenuBelow("2" + Form(9, "Орлов") + "n");
  const std::string anew = ReadFileBytes("vermola.dat");
  ASSERT_EQ(anew.size(), 124u);
  EXPECT_EQ(cp866::ToUtf8(GetText(RecordAt(anew, 0), SecName)), "Орлов");
}

// Runs check in a child process on a tmpfs of size bytes, mounted in a mount namespace of the
// child's own, as the current directory; the mount goes with the child. Returns what check
// returned; false with *why_not set when no such disk can be had (not root, no namespaces).
bool RunOnSmallDisk(const char* size, const std::function<bool()>& check, std::string* why_not) {
  if (mkdir("disk", 0755) != 0) {
    *why_not = "cannot make the mount point";
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    *why_not = "fork failed";
    return false;
  }
  if (child == 0) {
    const std::string options = std::string("size=") + size;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", "disk", "tmpfs", 0, options.c_str()) != 0 || chdir("disk") != 0) {
      _exit(2);
    }
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
    *why_not = "cannot mount a tmpfs here (needs root and mount namespaces)";
    return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DataFileFaults, DiskThatFillsUpWhileAdding) {
  // An 8 KiB disk holds 66 records (8,184 bytes). With 65 on it, the first form fits, the second
  // only in part: that part is taken back, the operator is told, and the command ends.
  ScopedTempDir dir;
  std::vector<Applicant> old;
  std::string before;
  for (int i = 0; i < 65; ++i) {
    old.push_back(MakeApplicant({.code = static_cast<uint16_t>(100 + i), .sec_name = "Старый"}));
    before += DataFileBytes({old.back()});
  }
  std::string why_not;
  const bool ran = RunOnSmallDisk(
      "8k",
      [&] {
        WriteFileBytes("vermola.dat", before);
        WriteFileBytes("../add-screen",
                       MenuBelow("2" + Form(1, "Первый") + "\r" + Form(2, "Второй")));
        WriteFileBytes("../after-add", ReadFileBytes("vermola.dat"));
        // The report does not fit either: an error in place of the confirmation.
        WriteFileBytes("../export-screen", MenuBelow("5report.txt\rn"));
        WriteFileBytes("../after-export", ReadFileBytes("vermola.dat"));
        return true;
      },
      &why_not);
  if (!why_not.empty()) GTEST_SKIP() << why_not;
  ASSERT_TRUE(ran);

  const std::string screen = ReadFileBytes("add-screen");
  EXPECT_EQ(screen.substr(screen.find("Специальность:")),
            "Специальность:\n\nОшибка ввода-вывода\nPress any key to continue");
  EXPECT_NE(screen.find("Фамилия:               Второй"), std::string::npos) << screen;
  const std::string after = ReadFileBytes("after-add");
  ASSERT_EQ(after.size(), 66u * kApplicantSize);
  EXPECT_EQ(after.substr(0, before.size()), before);
  const Applicant first = RecordAt(after, 65);
  EXPECT_EQ(GetNumber(first, Code), 1);
  EXPECT_EQ(cp866::ToUtf8(GetText(first, SecName)), "Первый");

  EXPECT_EQ(ReadFileBytes("export-screen"),
            "\n\nИмя файла: report.txt\nОшибка ввода-вывода\nPress any key to continue");
  EXPECT_EQ(ReadFileBytes("after-export"), after);
}

}  // namespace

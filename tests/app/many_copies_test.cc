// Several copies of the program on one data file at once: forked children run the real commands
// against the screen model with scripted keys. Three add hundreds of applicants each while a
// fourth deletes the records that were there before and writes reports between deletions.
// Afterwards every record is in the file exactly once and whole, and every report holds whole
// records only. Then the same with imports of vermola-data, real processes, replacing the file
// again and again while the copies add and delete: every record and every deletion lands in the
// file that the name reaches, exactly once. Last, compactions and a correction through export
// --positions and import, while the copies add and delete: nothing is lost, nothing comes back,
// and every correction lands once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/commands.h"
#include "data/record/applicant.h"
#include "data/table/report.h"
#include "data/table/table.h"
#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"
#include "text/cp866.h"

namespace {

constexpr int kAdders = 3;
constexpr int kAddsEach = 250;
constexpr int kOldRecords = 60;
constexpr int kReportEvery = 6;  // deletions between two reports

// Every applicant of this test: its surname names its number, so that a record torn from two
// writes cannot pass.
std::string SurnameOf(int code) { return "N" + std::to_string(code * 7 + 3); }

// One form: the number, the surname, the year of birth from the number; the other rows empty.
std::string Form(int code) {
  return std::to_string(code) + "\r" + SurnameOf(code) + "\r\r\r" + std::to_string(code % 97) +
         "\r\r0\r\r\x1b\r";
}

bool WholeAndOurs(const Applicant& a, bool* is_old) {
  const int code = GetNumber(a, Code);
  *is_old = code < 1000;
  return GetText(a, SecName) == SurnameOf(code) && GetNumber(a, Birth) == code % 97 &&
         GetText(a, FirstName).empty() && GetText(a, Speciality).empty() && GetFlag(a, Medal) == 0;
}

// Runs fn in a child process on a fresh console; the child's exit status is fn's verdict.
pid_t Spawn(const std::function<bool()>& fn) {
  const pid_t child = fork();
  if (child == 0) {
    StartScriptedConsole();
    _exit(fn() ? 0 : 1);
  }
  return child;
}

// Runs the command with keys; true when it returned showing expected and no error.
bool RunWithKeys(void (*command)(), const std::string& keys, const std::string& expected) {
  StartScriptedConsole();
  TypeKeys(keys);
  if (RunScript(command).kind != RunOutcome::kReturned) return false;
  ReleaseTable();
  const std::string screen = ScreenPicture();
  return screen.find(expected) != std::string::npos &&
         screen.find("Ошибка ввода-вывода") == std::string::npos;
}

TEST(ManyCopies, AddDeleteAndExportAtOnceLoseNothing) {
  ScopedTempDir dir;
  std::string before;
  for (int code = 1; code <= kOldRecords; ++code) {
    before += DataFileBytes({MakeApplicant({.code = static_cast<uint16_t>(code),
                                            .sec_name = SurnameOf(code),
                                            .birth = static_cast<uint16_t>(code % 97)})});
  }
  WriteFileBytes("vermola.dat", before);

  std::vector<pid_t> children;
  for (int c = 0; c < kAdders; ++c) {
    children.push_back(Spawn([c]() -> bool {
      std::string keys;
      for (int i = 0; i < kAddsEach; ++i) {
        keys += Form(1000 * (c + 1) + i) + (i + 1 < kAddsEach ? "\r" : "n");
      }
      // The last form's screen, waiting for nothing more: no error below it.
      const int last = 1000 * (c + 1) + kAddsEach - 1;
      return RunWithKeys(AddCommand, keys, "Регистрационный номер: " + std::to_string(last));
    }));
  }
  children.push_back(Spawn([]() -> bool {
    for (int code = 1; code <= kOldRecords; ++code) {
      if (!RunWithKeys(DeleteCommand, std::to_string(code) + "\r", "Запись удалена")) return false;
      if (code % kReportEvery == 0 &&
          !RunWithKeys(ExportCommand, "report" + std::to_string(code) + ".txt\rn",
                       "Данные записаны в файл")) {
        return false;
      }
    }
    return true;
  }));
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy saw a failure";
  }

  const std::string bytes = ReadFileBytes("vermola.dat");
  ASSERT_EQ(bytes.size() % kApplicantSize, 0u);
  ASSERT_EQ(bytes.size() / kApplicantSize, size_t{kOldRecords + kAdders * kAddsEach});
  std::map<int, int> seen;
  for (size_t n = 0; n < bytes.size() / kApplicantSize; ++n) {
    const Applicant a = RecordAt(bytes, n);
    bool is_old = false;
    ASSERT_TRUE(WholeAndOurs(a, &is_old)) << "record " << n;
    EXPECT_EQ(IsDeleted(a), is_old) << "record " << n;
    if (is_old) {
      EXPECT_LT(n, size_t{kOldRecords});
    }
    ++seen[GetNumber(a, Code)];
  }
  EXPECT_EQ(seen.size(), size_t{kOldRecords + kAdders * kAddsEach});
  for (const auto& [code, times] : seen) EXPECT_EQ(times, 1) << code;

  // A report holds whole lines of whole records, the old ones not yet deleted among them.
  for (int code = kReportEvery; code <= kOldRecords; code += kReportEvery) {
    const std::string report = ReadFileBytes("report" + std::to_string(code) + ".txt");
    std::string heading(ReportHeading());
    heading += "\r\n" + std::string(kReportRuleWidth, '-') + "\r\n";
    ASSERT_EQ(report.rfind(heading, 0), 0u) << code;
    int old_live = 0;
    for (size_t at = heading.size(); at < report.size();) {
      const size_t end = report.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      const std::string line = report.substr(at, end - at);
      at = end + 2;
      const int number = std::stoi(line);
      std::string expected;
      AppendReportLine(MakeApplicant({.code = static_cast<uint16_t>(number),
                                      .sec_name = SurnameOf(number),
                                      .birth = static_cast<uint16_t>(number % 97)}),
                       &expected);
      EXPECT_EQ(line, expected);
      if (number < 1000) ++old_live;
    }
    EXPECT_EQ(old_live, kOldRecords - code);
  }
}

TEST(ManyCopies, AddsAndDeletesWhileImportsReplaceTheFileLandOnceInTheFileNamed) {
  constexpr int kImporters = 2;
  constexpr int kImportsEach = 8;
  constexpr int kRowsEach = 40;
  constexpr int kAdds = 150;
  ScopedTempDir dir;
  std::string before;
  for (int code = 1; code <= kOldRecords; ++code) {
    before += DataFileBytes({MakeApplicant({.code = static_cast<uint16_t>(code),
                                            .sec_name = SurnameOf(code),
                                            .birth = static_cast<uint16_t>(code % 97)})});
  }
  WriteFileBytes("vermola.dat", before);
  // The rows of every import, made before any copy starts.
  for (int i = 0; i < kImporters * kImportsEach; ++i) {
    std::string csv = "code,secname,birth\r\n";
    for (int r = 0; r < kRowsEach; ++r) {
      const int code = 5000 + i * kRowsEach + r;
      csv +=
          std::to_string(code) + "," + SurnameOf(code) + "," + std::to_string(code % 97) + "\r\n";
    }
    WriteFileBytes("rows" + std::to_string(i) + ".csv", csv);
  }

  std::vector<pid_t> children;
  for (int c = 0; c < 2; ++c) {
    children.push_back(Spawn([c]() -> bool {
      std::string keys;
      for (int i = 0; i < kAdds; ++i)
        keys += Form(1000 * (c + 1) + i) + (i + 1 < kAdds ? "\r" : "n");
      const int last = 1000 * (c + 1) + kAdds - 1;
      return RunWithKeys(AddCommand, keys, "Регистрационный номер: " + std::to_string(last));
    }));
  }
  children.push_back(Spawn([]() -> bool {
    for (int code = 1; code <= kOldRecords; ++code) {
      if (!RunWithKeys(DeleteCommand, std::to_string(code) + "\r", "Запись удалена")) return false;
    }
    return true;
  }));
  for (int c = 0; c < kImporters; ++c) {
    children.push_back(Spawn([c]() -> bool {
      for (int i = c * kImportsEach; i < (c + 1) * kImportsEach; ++i) {
        const DataResult r = RunData({"import", "rows" + std::to_string(i) + ".csv"});
        if (r.code != 0 || r.out != std::to_string(kRowsEach) + " records added to vermola.dat\n") {
          return false;
        }
      }
      return true;
    }));
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy saw a failure";
  }

  const std::string bytes = ReadFileBytes("vermola.dat");
  ASSERT_EQ(bytes.size() % kApplicantSize, 0u);
  const size_t all = kOldRecords + 2 * kAdds + kImporters * kImportsEach * kRowsEach;
  ASSERT_EQ(bytes.size() / kApplicantSize, all);
  std::map<int, int> seen;
  for (size_t n = 0; n < all; ++n) {
    const Applicant a = RecordAt(bytes, n);
    bool is_old = false;
    ASSERT_TRUE(WholeAndOurs(a, &is_old)) << "record " << n;
    EXPECT_EQ(IsDeleted(a), is_old) << "record " << n << ": a deletion lost or misplaced";
    if (is_old) {
      EXPECT_LT(n, size_t{kOldRecords}) << "the old records keep their places";
    }
    ++seen[GetNumber(a, Code)];
  }
  EXPECT_EQ(seen.size(), all);
  for (const auto& [code, times] : seen) EXPECT_EQ(times, 1) << code;
  EXPECT_TRUE(NamesStartingWith("vermola.dat.new-").empty());
}

// The corrected surname of a record to correct.
std::string CorrectedSurnameOf(int code) { return "M" + std::to_string(code * 7 + 3); }

// The rows of an export --positions with every surname N... made M..., as a spreadsheet would
// save them.
std::string Corrected(const std::string& csv) {
  std::string out;
  for (size_t at = 0; at < csv.size();) {
    size_t end = csv.find("\r\n", at);
    if (end == std::string::npos) end = csv.size();
    std::string line = csv.substr(at, end - at);
    at = end + 2;
    // position,code,secname,...: the third field.
    const size_t second = line.find(',', line.find(',') + 1);
    if (second != std::string::npos && line.compare(second + 1, 1, "N") == 0) {
      line[second + 1] = 'M';
    }
    out += line + "\r\n";
  }
  return out;
}

TEST(ManyCopies, CompactionsAndACorrectionWhileCopiesAddAndDeleteLoseNothing) {
  constexpr int kAdds = 150;
  constexpr int kToCorrect = 40;  // codes 100 to 139
  constexpr int kCompactions = 3;
  ScopedTempDir dir;
  std::string before;
  for (int code = 1; code <= kOldRecords; ++code) {
    before += DataFileBytes({MakeApplicant({.code = static_cast<uint16_t>(code),
                                            .sec_name = SurnameOf(code),
                                            .birth = static_cast<uint16_t>(code % 97)})});
  }
  for (int code = 100; code < 100 + kToCorrect; ++code) {
    before += DataFileBytes({MakeApplicant({.code = static_cast<uint16_t>(code),
                                            .sec_name = SurnameOf(code),
                                            .birth = static_cast<uint16_t>(code % 97)})});
  }
  WriteFileBytes("vermola.dat", before);

  // The copies add and delete at an operator's pace, a little at a time, so that the
  // compactions and the correction fall between their steps.
  std::vector<pid_t> children;
  for (int c = 0; c < 2; ++c) {
    children.push_back(Spawn([c]() -> bool {
      for (int first = 0; first < kAdds; first += 10) {
        std::string keys;
        for (int i = first; i < first + 10; ++i) {
          keys += Form(1000 * (c + 1) + i) + (i + 1 < first + 10 ? "\r" : "n");
        }
        const int last = 1000 * (c + 1) + first + 9;
        if (!RunWithKeys(AddCommand, keys, "Регистрационный номер: " + std::to_string(last))) {
          return false;
        }
        usleep(4000);
      }
      return true;
    }));
  }
  children.push_back(Spawn([]() -> bool {
    for (int code = 1; code <= kOldRecords; ++code) {
      if (!RunWithKeys(DeleteCommand, std::to_string(code) + "\r", "Запись удалена")) return false;
      usleep(2000);
    }
    WriteFileBytes("deletions.done", "");
    return true;
  }));
  // Compactions all the while the deletions go on, and one after them.
  children.push_back(Spawn([]() -> bool {
    for (int i = 0; i < kCompactions || access("deletions.done", F_OK) != 0; ++i) {
      if (RunData({"compact"}).code != 0) return false;
    }
    return RunData({"compact"}).code == 0;
  }));
  // The correction: exported, corrected, imported; when a compaction has moved the records in
  // between, the import refuses every row and the office exports again.
  children.push_back(Spawn([]() -> bool {
    // Once the deletions are done, only the last compaction can move the records again.
    for (int after_deletions = 0; after_deletions < 50;) {
      if (access("deletions.done", F_OK) == 0) ++after_deletions;
      const DataResult exported = RunData({"export", "--positions", "--select", "code=100..139"});
      if (exported.code != 0) return false;
      WriteFileBytes("corrected.csv", Corrected(exported.out));
      const DataResult imported = RunData({"import", "corrected.csv"});
      if (imported.code == 0) {
        // After a line for each changed field.
        return imported.out.ends_with("\n" + std::to_string(kToCorrect) +
                                      " records corrected, 0 added, 0 rows as they were in "
                                      "vermola.dat\n");
      }
      if (imported.err.find("has registration number") == std::string::npos &&
          imported.err.find("there is no record") == std::string::npos) {
        return false;
      }
    }
    return false;
  }));
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy saw a failure";
  }

  // Every added record once and live; every old one deleted or gone, never live; every record to
  // correct live once, corrected, its old form deleted or gone.
  const std::string bytes = ReadFileBytes("vermola.dat");
  ASSERT_EQ(bytes.size() % kApplicantSize, 0u);
  std::map<int, int> live;
  std::map<int, int> deleted;
  for (size_t n = 0; n < bytes.size() / kApplicantSize; ++n) {
    const Applicant a = RecordAt(bytes, n);
    const int code = GetNumber(a, Code);
    const bool corrected = GetText(a, SecName) == CorrectedSurnameOf(code);
    ASSERT_TRUE(GetText(a, SecName) == SurnameOf(code) || (code >= 100 && code < 1000 && corrected))
        << "record " << n << " is torn";
    ASSERT_EQ(GetNumber(a, Birth), code % 97) << "record " << n;
    if (IsDeleted(a)) {
      ++deleted[code];
      EXPECT_TRUE(code < 1000 && !corrected) << "record " << n << ": a deletion misplaced";
    } else {
      ++live[code];
      EXPECT_TRUE(code >= 100) << "record " << n << ": a deletion lost";
      EXPECT_EQ(corrected, code < 1000) << "record " << n << ": a correction lost";
    }
  }
  EXPECT_EQ(live.size(), size_t{2 * kAdds + kToCorrect});
  for (const auto& [code, times] : live) EXPECT_EQ(times, 1) << code;
  for (const auto& [code, times] : deleted) EXPECT_EQ(times, 1) << code;
  // The last compaction came after every deletion: of the old records, none is left.
  for (int code = 1; code <= kOldRecords; ++code) EXPECT_EQ(deleted.count(code), 0u) << code;
  EXPECT_TRUE(NamesStartingWith("vermola.dat.new-").empty());
}

}  // namespace

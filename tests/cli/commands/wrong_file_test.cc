// The guard against a mistaken -f: every command that changes a data file refuses, changing
// nothing, a file that is not one (a CSV, a report, a JSON export, zeros) unless given --force,
// while a damaged data file still takes an add; and restore, which puts a backup in the data
// file's place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"

namespace {

class WrongFileTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
};

std::string SampleFile() {
  std::vector<Applicant> records;
  for (int k = 0; k < 40; ++k) {
    records.push_back(MakeApplicant({.deleted = static_cast<uint8_t>(k % 7 == 3),
                                     .code = static_cast<uint16_t>(500 + k),
                                     .sec_name = "Иванова",
                                     .first_name = "Анна",
                                     .birth = 2006,
                                     .school = "Школа № 5",
                                     .fin = 2024,
                                     .address = "Тверь, ул. Мира, 4",
                                     .medal = static_cast<uint8_t>(k % 3 == 0),
                                     .speciality = "Физика"}));
  }
  return DataFileBytes(records);
}

// The files a -f may name by mistake, made from a real data file by the program itself.
std::vector<std::string> WrongFiles() {
  WriteFileBytes("vermola.dat", SampleFile());
  EXPECT_EQ(RunData({"export", "--all", "-o", "applicants.csv"}).code, 0);
  EXPECT_EQ(RunData({"report", "-o", "report.txt"}).code, 0);
  EXPECT_EQ(RunData({"export", "--json", "-o", "applicants.json"}).code, 0);
  WriteFileBytes("zeros.dat", std::string(4096, '\0'));
  return {"applicants.csv", "report.txt", "applicants.json", "zeros.dat"};
}

// Every command that writes a data file, with wrong as the file it would write (or, for the
// second restore, read over the data file).
std::vector<std::vector<std::string>> WritingCommands(const std::string& wrong) {
  return {
      {"import", "-f", wrong, "new.csv"},
      {"import", "--dry-run", "-f", wrong, "new.csv"},
      {"edit", "-f", wrong, "1", "--set", "code=7"},
      {"undelete", "-f", wrong, "4"},
      {"compact", "-f", wrong},
      {"restore", "-f", wrong, "backup.dat"},
      {"restore", "backup.dat", "-f", "vermola.dat"},
  };
}

std::string Joined(const std::vector<std::string>& args) {
  std::string joined;
  for (const std::string& a : args) joined += a + " ";
  return joined;
}

TEST_F(WrongFileTest, EveryWritingCommandRefusesAFileThatIsNoDataFileAndChangesNothing) {
  const std::vector<std::string> wrong_files = WrongFiles();
  WriteFileBytes("new.csv", "code,secname\r\n1,Петров\r\n");
  for (const std::string& wrong : wrong_files) {
    const std::string before = ReadFileBytes(wrong);
    for (std::vector<std::string> args : WritingCommands(wrong)) {
      // The second restore reads the wrong file as the backup.
      if (args[0] == "restore" && args[1] == "backup.dat") args[1] = wrong;
      WriteFileBytes(wrong, before);
      WriteFileBytes("backup.dat", SampleFile());
      WriteFileBytes("vermola.dat", SampleFile());
      SCOPED_TRACE(Joined(args));
      const DataResult refused = RunData(args);
      EXPECT_EQ(refused.code, 1);
      EXPECT_NE(refused.err.find(wrong + " does not look like a data file: "), std::string::npos)
          << refused.err;
      EXPECT_NE(refused.err.find("vermola-data check -f " + wrong + " says what it holds"),
                std::string::npos)
          << refused.err;
      EXPECT_EQ(refused.out, "");
      EXPECT_EQ(ReadFileBytes(wrong), before);
      EXPECT_EQ(ReadFileBytes("vermola.dat"), SampleFile());
      // check says the same of the file, and calls it damaged.
      const DataResult check = RunData({"check", "-f", wrong});
      EXPECT_EQ(check.code, 1);
      EXPECT_NE(check.out.find("\nnot a data file: "), std::string::npos) << check.out;
      // --force lets the command do its work, whatever that makes of the file.
      args.push_back("--force");
      const DataResult forced = RunData(args);
      EXPECT_EQ(forced.err.find("does not look like a data file"), std::string::npos) << forced.err;
    }
  }
}

TEST_F(WrongFileTest, ADamagedDataFileStillTakesAnAdd) {
  std::string damaged = SampleFile();
  damaged[3 * 124 + SecName.offset] = 21;  // a length over its capacity
  damaged[5 * 124 + Medal.offset] = 2;
  damaged += std::string(30, 'x');  // a partial record at the end
  WriteFileBytes("vermola.dat", damaged);
  ASSERT_EQ(RunData({"check"}).code, 1);
  WriteFileBytes("new.csv", "code,secname\r\n1,Петров\r\n");
  const DataResult added = RunData({"import", "new.csv"});
  EXPECT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(added.out, "1 record added to vermola.dat\n");
  EXPECT_EQ(ReadFileBytes("vermola.dat").size(), 41u * 124);
  EXPECT_EQ(RunData({"undelete", "4"}).code, 0);
  EXPECT_EQ(RunData({"edit", "1", "--set", "code=9"}).code, 0);
  EXPECT_EQ(RunData({"compact"}).code, 0);
}

TEST_F(WrongFileTest, RestorePutsTheBackupsWholeRecordsInTheDataFilesPlace) {
  const std::string sample = SampleFile();
  WriteFileBytes("backup.dat", sample + "xyz");
  WriteFileBytes("vermola.dat", sample.substr(0, size_t{5} * 124));
  const DataResult restored = RunData({"restore", "backup.dat"});
  EXPECT_EQ(restored.code, 0) << restored.err;
  EXPECT_EQ(restored.out,
            "vermola.dat restored from backup.dat: 40 records in place of 5; the partial record "
            "at the end of backup.dat (3 bytes) left out\n");
  EXPECT_EQ(ReadFileBytes("vermola.dat"), sample);
  // Into a data file that is not there yet, too.
  const DataResult made = RunData({"restore", "-f", "new.dat", "backup.dat"});
  EXPECT_EQ(made.code, 0) << made.err;
  EXPECT_EQ(ReadFileBytes("new.dat"), sample);

  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case refused[] = {
      {{"restore", "missing.dat"},
       "vermola-data: missing.dat: No such file or directory; nothing was changed\n"},
      {{"restore", "vermola.dat"},
       "vermola-data: vermola.dat: is the data file vermola.dat; nothing to restore\n"},
      {{"restore", "."}, "vermola-data: .: is a directory; nothing was changed\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(Joined(c.args));
    const DataResult result = RunData(c.args);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.err, c.error);
    EXPECT_EQ(ReadFileBytes("vermola.dat"), sample);
  }
}

}  // namespace

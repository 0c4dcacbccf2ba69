// The spreadsheet round trip: export --positions, a correction of the CSV (by sed, as a
// spreadsheet would save it), import. The corrected records, and nothing else, are new; each
// old one is marked deleted; no live record is there twice. And every way in which a row can no
// longer name its record is an error naming its line, with the data file left as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"
#include "text/cp866.h"

namespace {

std::vector<Applicant> Applicants() {
  return {MakeApplicant({.code = 517,
                         .sec_name = "Иванов",
                         .first_name = "Иван",
                         .birth = 2007,
                         .school = "Школа № 57",
                         .fin = 2024,
                         .address = "Москва, ул. Ленина, 5",
                         .medal = 1,
                         .speciality = "Физика"}),
          MakeApplicant({.deleted = 1, .code = 518, .sec_name = "Петрова", .birth = 2006}),
          MakeApplicant({.code = 519,
                         .sec_name = "Сидоров",
                         .first_name = "Алексей",
                         .birth = 2007,
                         .speciality = "Информатика"}),
          MakeApplicant({.code = 519,
                         .sec_name = "Орлова",
                         .first_name = "Вера",
                         .birth = 2006,
                         .address = "Тверь",
                         .speciality = "Химия"}),
          MakeApplicant({.code = 520,
                         .sec_name = "Зайцев",
                         .first_name = "Глеб",
                         .birth = 2006,
                         .speciality = "Химия"})};
}

int Sh(const std::string& command) { return std::system(command.c_str()); }

class UpdateImport : public ::testing::Test {
 protected:
  void SetUp() override { WriteFileBytes("vermola.dat", DataFileBytes(Applicants())); }
  ScopedTempDir dir_;
};

TEST_F(UpdateImport, ExportCorrectInASpreadsheetImportLeavesTheCorrectedRecordsAlone) {
  ASSERT_EQ(RunData({"export", "--positions", "-o", "a.csv"}).code, 0);
  // Three values: a year of birth, a speciality, a first name with a comma in it.
  ASSERT_EQ(Sh("sed -i -e '2s/,2007,/,2008,/' -e '3s/Информатика/Физика/' "
               "-e '4s/,Вера,/,\"Вера, Ив.\",/' a.csv"),
            0);
  // Each changed field on a line of its own, with --dry-run and without.
  const std::string changes =
      "1 birth: \"2007\" → \"2008\"\n"
      "3 speciality: \"Информатика\" → \"Физика\"\n"
      "4 firstname: \"Вера\" → \"Вера, Ив.\"\n";
  const DataResult dry = RunData({"import", "--dry-run", "a.csv"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(dry.out, "a.csv read as UTF-8, with commas between the fields\n" + changes +
                         "4 rows checked: an import would correct 3 records and add 0; 1 row is "
                         "as its record is; nothing was added (--dry-run)\n");
  const DataResult r = RunData({"import", "a.csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, changes + "3 records corrected, 0 added, 1 row as they were in vermola.dat\n");
  std::vector<Applicant> want = Applicants();
  for (int i : {0, 2, 3}) SetFlag(&want[i], Deleted, 1);
  Applicant ivanov = Applicants()[0];
  SetNumber(&ivanov, Birth, 2008);
  // A stored record carries nothing after its values, as an import writes them.
  const Applicant sidorov = MakeApplicant({.code = 519,
                                           .sec_name = "Сидоров",
                                           .first_name = "Алексей",
                                           .birth = 2007,
                                           .speciality = "Физика"});
  Applicant orlova = Applicants()[3];
  SetText(&orlova, FirstName, cp866::FromUtf8("Вера, Ив."));
  want.insert(want.end(), {ivanov, sidorov, orlova});
  EXPECT_EQ(ReadFileBytes("vermola.dat"), DataFileBytes(want));
  // No live record twice: the same four applicants, one of them corrected each.
  const DataResult after = RunData({"export"});
  std::map<std::string, int> lines;
  for (size_t at = 0; at < after.out.size();) {
    const size_t end = after.out.find("\r\n", at);
    ++lines[after.out.substr(at, end - at)];
    at = end + 2;
  }
  EXPECT_EQ(lines.size(), 5u);  // the header and four applicants
  for (const auto& [line, times] : lines) EXPECT_EQ(times, 1) << line;
  // The same CSV once more finds its records gone: nothing is corrected twice.
  const DataResult again = RunData({"import", "a.csv"});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("a.csv:2: record 1 has been deleted since the export"),
            std::string::npos)
      << again.err;
  EXPECT_EQ(ReadFileBytes("vermola.dat"), DataFileBytes(want));
}

TEST_F(UpdateImport, RowsWithoutAPositionAreAddedAndLeftOutFieldsKept) {
  // A header of a few columns: the fields it leaves out keep their values in a correction, and
  // are empty in a new record, as an import has them. Without code, the number is kept too and
  // the row is held to its record by its position alone.
  const struct {
    const char* csv;
    uint16_t added_code;
  } cases[] = {
      {"Position,code,birth\r\n1,517,2009\r\n,600,1999\r\n5,520,2006\r\n", 600},
      {"position,birth\r\n1,2009\r\n,1999\r\n5,2006\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csv);
    WriteFileBytes("vermola.dat", DataFileBytes(Applicants()));
    WriteFileBytes("b.csv", c.csv);
    const DataResult r = RunData({"import", "b.csv"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              "1 birth: \"2007\" → \"2009\"\n"
              "1 record corrected, 1 added, 1 row as they were in vermola.dat\n");
    std::vector<Applicant> want = Applicants();
    SetFlag(&want[0], Deleted, 1);
    Applicant ivanov = Applicants()[0];
    SetNumber(&ivanov, Birth, 2009);
    want.push_back(ivanov);
    want.push_back(MakeApplicant({.code = c.added_code, .birth = 1999}));
    EXPECT_EQ(ReadFileBytes("vermola.dat"), DataFileBytes(want));
  }
}

TEST_F(UpdateImport, ARowThatNoLongerNamesItsRecordChangesNothing) {
  struct Case {
    std::string rows;  // under the header position,code,secname
    std::string errors;
  };
  const Case cases[] = {
      {"2,518,Петрова-Иванова\r\n",
       "c.csv:2: record 2 has been deleted since the export (by an import of these rows, or a "
       "deletion): export again\n"},
      {"3,520,Сидоров\r\n",
       "c.csv:2: record 3 has registration number 519, not 520: the data file has changed since "
       "the export (export again), or the number was changed (vermola-data edit changes it)\n"},
      {"6,600,Новый\r\n", "c.csv:2: position: there is no record 6 (the file holds 5)\n"},
      {"4,519,Орлова\r\n,1,Новый\r\n4,519,Орлова-Петрова\r\n",
       "c.csv:4: position: record 4 is named by line 2 too\n"},
      {"0,519,Орлова\r\n",
       "c.csv:2: position: \"0\" is not a record's position (a number from 1, or empty for a new "
       "record)\n"},
      {"x,519,Орлова\r\n1,517,Иванов\r\n",
       "c.csv:2: position: \"x\" is not a record's position (a number from 1, or empty for a new "
       "record)\n"},
      // Every fault is said, each with its line.
      {"1,517,Иванов\r\n2,518,Петрова\r\n3,520,Сидоров\r\n",
       "c.csv:3: record 2 has been deleted since the export (by an import of these rows, or a "
       "deletion): export again\n"
       "c.csv:4: record 3 has registration number 519, not 520: the data file has changed since "
       "the export (export again), or the number was changed (vermola-data edit changes it)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    WriteFileBytes("c.csv", "position,code,secname\r\n" + c.rows);
    for (bool dry_run : {true, false}) {
      const DataResult r =
          RunData(dry_run ? std::vector<std::string>{"import", "--dry-run", "c.csv"}
                          : std::vector<std::string>{"import", "c.csv"});
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err.substr(0, r.err.rfind("vermola-data: ")), c.errors);
      EXPECT_EQ(r.err.substr(r.err.rfind("vermola-data: ")).find("; nothing was added\n") !=
                    std::string::npos,
                true)
          << r.err;
      EXPECT_EQ(ReadFileBytes("vermola.dat"), DataFileBytes(Applicants()));
    }
  }
  // With --all the deleted records come too: a row of one that says it is deleted, as it is,
  // changes nothing; one that would delete a live record is refused.
  ASSERT_EQ(RunData({"export", "--positions", "--all", "-o", "all.csv"}).code, 0);
  DataResult r = RunData({"import", "all.csv"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "vermola.dat: every row is as its record is; nothing was changed\n");
  ASSERT_EQ(Sh("sed -i '2s/,0\\r$/,1\\r/' all.csv"), 0);
  r = RunData({"import", "all.csv"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("all.csv:2: record 1 is live, and an import deletes nothing"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFileBytes("vermola.dat"), DataFileBytes(Applicants()));
  // Rows with positions need the file whose records they name.
  r = RunData({"import", "-f", "none.dat", "all.csv"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(access("none.dat", F_OK), -1);
}

}  // namespace

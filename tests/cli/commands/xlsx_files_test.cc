// vermola-data export --xlsx and import of .xlsx workbooks, run as processes: the export takes
// the CSV export's sort, selection, deleted records and positions, and import gives back what
// the CSV road gives; a workbook's rows go through the CSV import's checks, messages, limits and
// corrections, named by the rows of the sheet; what is no workbook, or a damaged one, changes
// nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"
#include "tests/support/zip_parts.h"
#include "text/cp866.h"

namespace {

using Result = DataResult;

std::vector<Applicant> Applicants() {
  return {MakeApplicant({.code = 517,
                         .sec_name = "Иванов",
                         .first_name = "007",
                         .patronymic = "1/2",
                         .birth = 2007,
                         .school = "Школа № 57",
                         .fin = 2024,
                         .address = "ул. Заречная, 58-251",
                         .medal = 1,
                         .speciality = "09.03.01"}),
          MakeApplicant({.deleted = 1, .code = 518, .sec_name = "Петрова", .birth = 2006}),
          MakeApplicant({.code = 519,
                         .sec_name = "ИСТИНА",
                         .first_name = "1,5",
                         .birth = 2006,
                         .school = "=1+1",
                         .address = "12:30",
                         .speciality = "15%"}),
          MakeApplicant({.code = 520,
                         .sec_name = "Зайцев",
                         .first_name = "1E5",
                         .patronymic = "_x00e9_",
                         .birth = 2005})};
}

class XlsxFiles : public ::testing::Test {
 protected:
  void SetUp() override { WriteFileBytes("vermola.dat", DataFileBytes(Applicants())); }
  ScopedTempDir dir_;
};

// Runs vermola-data with args, expecting exit code 0.
Result Ok(const std::vector<std::string>& args) {
  Result r = RunData(args);
  EXPECT_EQ(r.code, 0) << r.err;
  return r;
}

TEST_F(XlsxFiles, AnExportTakesTheCsvsOptionsAndImportsBackAsTheCsvDoes) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--sort", "secname:desc"},
      {"--select", "birth=2006..2007"},
      {"--all"},
      {"--all", "--select", "secname~в", "--sort", "code:desc"},
  };
  for (const std::vector<std::string>& options : cases) {
    std::string shown;
    for (const std::string& o : options) shown += o + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> args = {"export", "-o", "a.csv"};
    args.insert(args.end(), options.begin(), options.end());
    Ok(args);
    args[2] = "a.xlsx";
    args.push_back("--xlsx");
    Ok(args);
    std::remove("csv.dat");
    std::remove("xlsx.dat");
    Ok({"import", "-f", "csv.dat", "a.csv"});
    Ok({"import", "-f", "xlsx.dat", "a.xlsx"});
    EXPECT_EQ(ReadFileBytes("xlsx.dat"), ReadFileBytes("csv.dat"));
  }

  // With positions, every row is as its record is.
  Ok({"export", "--xlsx", "--positions", "--all", "-o", "p.xlsx"});
  EXPECT_EQ(Ok({"import", "--dry-run", "p.xlsx"}).out,
            "p.xlsx read as an .xlsx workbook, its first sheet \"applicants\"\n"
            "4 rows checked: an import would correct 0 records and add 0; 4 rows are as their "
            "records are; nothing was added (--dry-run)\n");
}

TEST_F(XlsxFiles, AnExportGoesToAFileNeverToATerminalAndNotPastWhatASheetHolds) {
  const std::string shown = RunDataOnTerminal({"export", "--xlsx"});
  EXPECT_NE(shown.find("vermola-data: an .xlsx workbook is not for a terminal: name its file "
                       "with -o, or redirect"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("PK"), std::string::npos) << shown;

  // To standard output that is a file or a pipe it goes as it would into a file.
  const int out = open("stdout.xlsx", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  DataRun run;
  run.args = {"export", "--xlsx"};
  run.output_fd = out;
  EXPECT_EQ(RunData(run).code, 0);
  close(out);
  EXPECT_EQ(Ok({"import", "--dry-run", "stdout.xlsx"}).out,
            "stdout.xlsx read as an .xlsx workbook, its first sheet \"applicants\"\n"
            "3 records checked; nothing was added (--dry-run)\n");

  // One record more than a sheet's rows under its header: 1048576 empty live records, a sparse
  // file of zeros.
  const int fd = open("many.dat", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{1048576} * kApplicantSize), 0);
  close(fd);
  const Result many = RunData({"export", "--xlsx", "-f", "many.dat", "-o", "many.xlsx"});
  EXPECT_EQ(many.code, 1);
  EXPECT_EQ(many.err,
            "vermola-data: 1048576 records are more than a sheet holds (1048575 under its "
            "header): narrow them with --select, or export them as CSV\n");
  EXPECT_NE(access("many.xlsx", F_OK), 0) << "no file left";
}

// A workbook of one sheet whose rows are given as their cells' texts, the first row at row
// first_row; an empty text is a cell left out, and a text of digits alone a number cell.
std::string Workbook(const std::vector<std::vector<std::string>>& rows, int first_row = 1) {
  std::string xml;
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string number = std::to_string(first_row + static_cast<int>(r));
    xml += "<row r=\"" + number + "\">";
    for (size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& text = rows[r][c];
      if (text.empty()) continue;
      const std::string ref = std::string(1, static_cast<char>('A' + c)) + number;
      const bool digits = text.find_first_not_of("0123456789.") == std::string::npos;
      xml += digits ? "<c r=\"" + ref + "\"><v>" + text + "</v></c>"
                    : "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    }
    xml += "</row>";
  }
  return ZipOf(WorkbookParts(SheetXml(xml)));
}

TEST_F(XlsxFiles, ASheetsRowsAreCheckedAsACsvsAndNamedByTheirRows) {
  // A header in row 2 under an empty row, columns left out; a number cell for a text column
  // taken as its digits (007 that a spreadsheet made 7, and 9.0).
  WriteFileBytes("good.xlsx", Workbook({{"code", "secname", "firstname", "birth", "medal"},
                                        {"530", "Новиков", "7", "2006", "1"},
                                        {"531", "Лебедева", "9.0", "2007.0", ""}},
                                       2));
  EXPECT_EQ(Ok({"import", "--dry-run", "good.xlsx"}).out,
            "good.xlsx read as an .xlsx workbook, its first sheet \"Sheet1\"\n"
            "2 records checked; nothing was added (--dry-run)\n");
  Ok({"import", "-f", "good.dat", "good.xlsx"});
  EXPECT_EQ(
      ReadFileBytes("good.dat"),
      DataFileBytes(
          {MakeApplicant(
               {.code = 530, .sec_name = "Новиков", .first_name = "7", .birth = 2006, .medal = 1}),
           MakeApplicant(
               {.code = 531, .sec_name = "Лебедева", .first_name = "9", .birth = 2007})}));

  // Faults by the sheet's rows, an overlong text kept in part with --cut.
  WriteFileBytes("bad.xlsx", Workbook({{"code", "secname", "birth"},
                                       {"1", "Ω", "2006"},
                                       {},
                                       {"70000", "Очень-очень-длинная-фамилия", "20О7"}}));
  const Result bad = RunData({"import", "bad.xlsx"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err,
            "bad.xlsx:2: secname: \"Ω\" (U+03A9) is not in CP866\n"
            "bad.xlsx:4: code: \"70000\" is outside 0..65535\n"
            "bad.xlsx:4: secname: 27 characters where the field holds 20\n"
            "bad.xlsx:4: birth: \"20О7\" is not a decimal number\n"
            "vermola-data: bad.xlsx: 4 errors; nothing was added\n");
  EXPECT_EQ(ReadFileBytes("vermola.dat"), DataFileBytes(Applicants()));
  WriteFileBytes("long.xlsx",
                 Workbook({{"code", "secname"}, {"1", "Очень-очень-длинная-фамилия"}}));
  EXPECT_EQ(Ok({"import", "--cut", "-f", "cut.dat", "long.xlsx"}).out,
            "1 record added to cut.dat\n");
  EXPECT_EQ(ReadFileBytes("cut.dat"),
            DataFileBytes({MakeApplicant({.code = 1, .sec_name = "Очень-очень-длинная-"})}));

  // A cell longer than any field is where the reading ends, as a CSV's field is.
  WriteFileBytes("huge.xlsx",
                 Workbook({{"code", "secname"}, {"1", "x"}, {"2", std::string(2000, 'a')}}));
  const Result huge = RunData({"import", "huge.xlsx"});
  EXPECT_EQ(huge.code, 1);
  EXPECT_EQ(huge.err,
            "huge.xlsx:3: a field of more than 1024 bytes; the rest of the input is not read\n"
            "vermola-data: huge.xlsx: 1 error; nothing was added\n");
}

TEST_F(XlsxFiles, ASheetWithPositionsCorrectsItsRecords) {
  // Row 3 corrects record 3 (its speciality; its other fields, left out, kept); record 1 is as
  // it was; row 4 adds an applicant.
  WriteFileBytes("fix.xlsx", Workbook({{"position", "code", "secname", "speciality"},
                                       {"1", "517", "Иванов", "09.03.01"},
                                       {"3", "519", "ИСТИНА", "Физика"},
                                       {"", "600", "Новая"}}));
  EXPECT_EQ(Ok({"import", "--dry-run", "fix.xlsx"}).out,
            "fix.xlsx read as an .xlsx workbook, its first sheet \"Sheet1\"\n"
            "3 speciality: \"15%\" → \"Физика\"\n"
            "3 rows checked: an import would correct 1 record and add 1; 1 row is as its record "
            "is; nothing was added (--dry-run)\n");
  EXPECT_EQ(Ok({"import", "fix.xlsx"}).out,
            "3 speciality: \"15%\" → \"Физика\"\n"
            "1 record corrected, 1 added, 1 row as they were in vermola.dat\n");
  std::vector<Applicant> expected = Applicants();
  Applicant corrected = expected[2];
  SetFlag(&expected[2], Deleted, 1);
  SetText(&corrected, Speciality, "Физика"_cp866);
  expected.push_back(corrected);
  expected.push_back(MakeApplicant({.code = 600, .sec_name = "Новая"}));
  EXPECT_EQ(ReadFileBytes("vermola.dat"), DataFileBytes(expected));

  // The same rows again: record 3 has been deleted since; the fault names row 3 of the sheet.
  const Result again = RunData({"import", "fix.xlsx"});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find("fix.xlsx:3: record 3 has been deleted since the export"),
            std::string::npos)
      << again.err;
}

TEST_F(XlsxFiles, WhatIsNoWorkbookOrADamagedOneChangesNothing) {
  const std::string workbook = Workbook({{"code"}, {"1"}, {"2"}});
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string file;
    std::string err;
  };
  const std::string zip_of_text = ZipOf({{"a.txt", "text"}});
  std::string cut = workbook.substr(0, workbook.size() - 30);
  const Case cases[] = {
      {"a zip cut short", {"import", "w.xlsx"}, cut, "vermola-data: w.xlsx: a damaged zip file: "},
      {"a zip of a text",
       {"import", "w.xlsx"},
       zip_of_text,
       "vermola-data: w.xlsx: a zip file, but not an .xlsx workbook: it names no office "
       "document; nothing was added\n"},
      {"a sheet damaged in its third row",
       {"import", "w.xlsx"},
       ZipOf(WorkbookParts(SheetXml("<row r=\"1\"><c t=\"inlineStr\"><is><t>code</t></is></c>"
                                    "</row><row r=\"2\"><c><v>1</v></c></row><row r=\"3\"><c>"))),
       "w.xlsx:3: \"xl/worksheets/sheet1.xml\" is not well-formed XML at its line 1, column "},
      {"--encoding",
       {"import", "--encoding", "cp866", "w.xlsx"},
       workbook,
       "vermola-data: w.xlsx: an .xlsx workbook, which --encoding (for a CSV) does not fit: "
       "leave it out; nothing was added\n"},
      {"--delimiter",
       {"import", "--delimiter", ";", "w.xlsx"},
       workbook,
       "vermola-data: w.xlsx: an .xlsx workbook, which --delimiter (for a CSV) does not fit: "
       "leave it out; nothing was added\n"},
      {"--excel",
       {"import", "--excel", "w.xlsx"},
       workbook,
       "vermola-data: w.xlsx: an .xlsx workbook, which --excel (for a CSV) does not fit: leave "
       "it out; nothing was added\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes("w.xlsx", c.file);
    const Result r = RunData(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_NE(r.err.find("nothing was added"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes("vermola.dat"), DataFileBytes(Applicants()));
  }
}

TEST_F(XlsxFiles, AWorkbookFromAPipeIsReadAsFromAFile) {
  Ok({"export", "--xlsx", "--all", "-o", "all.xlsx"});
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  const std::string bytes = ReadFileBytes("all.xlsx");
  ASSERT_LT(bytes.size(), size_t{60000}) << "it must fit in the pipe";
  ASSERT_EQ(write(pipe_fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(pipe_fds[1]);
  DataRun run;
  run.args = {"import", "-f", "back.dat", "-"};
  run.input_fd = pipe_fds[0];
  const Result r = RunData(run);
  close(pipe_fds[0]);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "4 records added to back.dat\n");
  EXPECT_EQ(ReadFileBytes("back.dat"), DataFileBytes(Applicants()));
}

}  // namespace

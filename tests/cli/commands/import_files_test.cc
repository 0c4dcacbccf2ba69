// vermola-data import run as a process on the files an office has: a Russian Excel's CSV (a byte
// order mark, semicolons), an old Excel's Windows-1251, Excel's UTF-16 "Unicode text" with
// tabs, KOI8-R, a CP866 CSV of every byte, texts from a word processor; and what export writes
// in each of its CSV forms and as a workbook, taken back byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/records.h"
#include "tests/support/run_data.h"
#include "text/cp866.h"

namespace {

using Result = DataResult;

// UTF-16LE code units of text, which must be of the Basic Multilingual Plane.
std::string Utf16Le(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    EXPECT_TRUE(cp866::NextUtf8(text, &i, &c));
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

class ImportFiles : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
};

// The three records of the samples below.
const std::vector<Applicant>& Sample() {
  static const std::vector<Applicant> kRecords = {
      MakeApplicant({.code = 517,
                     .sec_name = "Иванов",
                     .first_name = "Иван",
                     .school = "Школа № 57; г. Тверь",
                     .medal = 1}),
      MakeApplicant(
          {.code = 518, .sec_name = "Ёлкина", .first_name = "Анна", .school = "Лицей № 2"}),
      MakeApplicant({.code = 519,
                     .sec_name = "Петров",
                     .first_name = "Пётр",
                     .school = "Гимназия",
                     .medal = 1}),
  };
  return kRecords;
}

TEST_F(ImportFiles, ARussianExcelsCsvTakesNoOptionOrExcel) {
  // "CSV UTF-8" of a Russian Excel: a byte order mark, the list separator ;, CR LF, the yes and
  // no of the sheet.
  const std::string csv =
      "\xEF\xBB\xBF"
      "code;secname;firstname;medal;school\r\n"
      "517;Иванов;Иван;Да;\"Школа № 57; г. Тверь\"\r\n"
      "518;Ёлкина;Анна;Нет;Лицей № 2\r\n"
      "519;Петров;Пётр;1;Гимназия\r\n";
  WriteFileBytes("excel.csv", csv);
  Result dry = RunData({"import", "--dry-run", "excel.csv"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(dry.out,
            "excel.csv read as UTF-8, with semicolons between the fields\n"
            "3 records checked; nothing was added (--dry-run)\n");
  Result plain = RunData({"import", "-f", "plain.dat", "excel.csv"});
  EXPECT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(plain.out, "3 records added to plain.dat\n");
  EXPECT_EQ(ReadFileBytes("plain.dat"), DataFileBytes(Sample()));
  Result excel = RunData({"import", "--excel", "-f", "excel.dat", "excel.csv"});
  EXPECT_EQ(excel.code, 0) << excel.err;
  EXPECT_EQ(ReadFileBytes("excel.dat"), DataFileBytes(Sample()));
  // Saved with a CR alone at the end of each line, as on classic Mac OS.
  std::string mac = csv;
  for (size_t at; (at = mac.find("\r\n")) != std::string::npos;) mac.erase(at + 1, 1);
  WriteFileBytes("mac.csv", mac);
  Result cr = RunData({"import", "-f", "mac.dat", "mac.csv"});
  EXPECT_EQ(cr.out, "3 records added to mac.dat\n") << cr.err;
  EXPECT_EQ(ReadFileBytes("mac.dat"), DataFileBytes(Sample()));

  // A mistyped name leaves the semicolons unseen; the fault says how to find it.
  WriteFileBytes("typo.csv",
                 "\xEF\xBB\xBF"
                 "code;secnme\r\n1;Иванов\r\n");
  EXPECT_EQ(RunData({"import", "typo.csv"}).err,
            "typo.csv:1: \"code;secnme\": an unknown column (if semicolons part the fields, give "
            "--delimiter ';')\nvermola-data: typo.csv: 1 error; nothing was added\n");
  EXPECT_EQ(RunData({"import", "--delimiter", ";", "typo.csv"}).err,
            "typo.csv:1: \"secnme\": an unknown column\n"
            "vermola-data: typo.csv: 1 error; nothing was added\n");

  // The guard of export --excel comes off with --excel only.
  WriteFileBytes("guarded.csv",
                 "\xEF\xBB\xBF"
                 "code;address\r\n1;'=A1\r\n");
  EXPECT_EQ(RunData({"import", "--excel", "-f", "unguarded.dat", "guarded.csv"}).code, 0);
  EXPECT_EQ(ReadFileBytes("unguarded.dat"),
            DataFileBytes({MakeApplicant({.code = 1, .address = "=A1"})}));
  // Without it, such a file is refused rather than stored with its guards.
  const Result guarded = RunData({"import", "-f", "guarded.dat", "guarded.csv"});
  EXPECT_EQ(guarded.code, 1);
  EXPECT_EQ(guarded.err,
            "vermola-data: guarded.csv looks like what export --excel writes (a byte order mark, "
            "semicolons between the fields, and 1 text after the ' that keeps a spreadsheet from "
            "taking a text for a formula): give --excel, which takes that ' off; nothing was "
            "added\n");
  EXPECT_EQ(ReadFileBytes("guarded.dat"), "");
  // A plain CSV of such a text keeps it.
  WriteFileBytes("plain.csv", "code,address\r\n1,'=A1\r\n");
  EXPECT_EQ(RunData({"import", "-f", "guarded.dat", "plain.csv"}).code, 0);
  EXPECT_EQ(ReadFileBytes("guarded.dat"),
            DataFileBytes({MakeApplicant({.code = 1, .address = "'=A1"})}));
}

// What import says of the files that other programs leave: a DOS file's Ctrl-Z, rows of empty
// fields, UTF-16 without its byte order mark, a header with empty names at the end, Russian
// headings.
TEST_F(ImportFiles, HintsAndWhatIsPassedOver) {
  struct Case {
    const char* name;
    std::string csv;
    std::vector<std::string> options;
    int code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"a DOS file ending in Ctrl-Z",
       "code,secname\r\n1,Иванов\r\n\x1A",
       {},
       0,
       "1 record added to v.dat\n",
       ""},
      {"a spreadsheet's rows of cleared cells, counted",
       "code;secname;;\r\n;;;\r\n1;Иванов;;\r\n;;;\r\n",
       {},
       0,
       "1 record added to v.dat; 2 rows of empty fields passed over\n",
       ""},
      {"the same, checked",
       "code;secname;;\r\n;;;\r\n1;Иванов;;\r\n;;;\r\n",
       {"--dry-run"},
       0,
       "in.csv read as UTF-8, with semicolons between the fields\n1 record checked; 2 rows of "
       "empty fields passed over; nothing was added (--dry-run)\n",
       ""},
      {"rows of empty fields alone",
       "code,secname\r\n,\r\n",
       {},
       0,
       "no row in in.csv (1 row of empty fields passed over); nothing was added\n",
       ""},
      {"Russian headings",
       "Рег. номер;Фамилия\r\n1;Иванов\r\n",
       {},
       0,
       "1 record added to v.dat\n",
       ""},
      {"UTF-16LE without its byte order mark",
       Utf16Le("code,secname\r\n1,Иванов\r\n"),
       {},
       1,
       "",
       "in.csv:1: \"c\\x00o\\x00d\\x00e\\x00\": an unknown column\n"
       "in.csv:1: \"\\x00s\\x00e\\x00c\\x00n\\x00a\\x00m\\x00e\\x00\": an unknown column\n"
       "in.csv: a third of its bytes or more are 0, as in UTF-16 without a byte order mark: "
       "name it with --encoding utf-16le\n"
       "vermola-data: in.csv: 2 errors; nothing was added\n"},
      {"UTF-16LE named",
       Utf16Le("code,secname\r\n1,Иванов\r\n"),
       {"--encoding", "utf-16le"},
       0,
       "1 record added to v.dat\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("v.dat");
    WriteFileBytes("in.csv", c.csv);
    std::vector<std::string> args = {"import", "-f", "v.dat"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("in.csv");
    const Result result = RunData(args);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    if (c.code == 0 && c.options.empty() && c.out.starts_with("1 record")) {
      EXPECT_EQ(ReadFileBytes("v.dat"),
                DataFileBytes({MakeApplicant({.code = 1, .sec_name = "Иванов"})}));
    }
  }
}

TEST_F(ImportFiles, AWindows1251CsvTakesEncoding) {
  // "CSV (разделители - запятые)" of an older Excel: Windows-1251, semicolons, no mark.
  const std::string csv =
      "code;secname;firstname;medal;school\r\n"
      "517;\xC8\xE2\xE0\xED\xEE\xE2;\xC8\xE2\xE0\xED;\xE4\xE0;"
      "\"\xD8\xEA\xEE\xEB\xE0 \xB9 57; \xE3. \xD2\xE2\xE5\xF0\xFC\"\r\n"
      "518;\xA8\xEB\xEA\xE8\xED\xE0;\xC0\xED\xED\xE0;\xED\xE5\xF2;\xCB\xE8\xF6\xE5\xE9 \xB9 2\r\n"
      "519;\xCF\xE5\xF2\xF0\xEE\xE2;\xCF\xB8\xF2\xF0;1;\xC3\xE8\xEC\xED\xE0\xE7\xE8\xFF\r\n";
  WriteFileBytes("old.csv", csv);
  // Read as UTF-8 it is refused, and the message names the option.
  Result refused = RunData({"import", "old.csv"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err.substr(0, refused.err.find('\n') + 1),
            "old.csv:2: secname: not UTF-8 at byte 1 of the value\n");
  EXPECT_NE(refused.err.find("old.csv: not UTF-8: name its encoding with --encoding "
                             "(windows-1251, cp866, koi8-r, utf-16)\n"
                             "vermola-data: old.csv: "),
            std::string::npos)
      << refused.err;
  Result dry = RunData({"import", "--dry-run", "--encoding", "windows-1251", "old.csv"});
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_EQ(dry.out.substr(0, dry.out.find('\n')),
            "old.csv read as Windows-1251, with semicolons between the fields");
  Result added = RunData({"import", "--encoding", "cp1251", "old.csv"});
  EXPECT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(ReadFileBytes("vermola.dat"), DataFileBytes(Sample()));

  // A byte that Windows-1251 does not have, far into a file longer than a piece of the reading:
  // its line and character, and nothing added.
  std::string many = "code,secname\r\n";
  for (int i = 0; i < 3000; ++i) many += std::to_string(i) + ",\xC8\xE2\xE0\xED\xEE\xE2\r\n";
  many += "3000,\xC8\xE2\x98\r\n";
  WriteFileBytes("many.csv", many);
  Result bad = RunData({"import", "--encoding", "windows-1251", "-f", "many.dat", "many.csv"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err,
            "many.csv:3002: character 8 (byte " + std::to_string(many.size() - 2) +
                " of the input): 0x98 is not Windows-1251; the rest of the input is not read\n"
                "vermola-data: many.csv: 1 error; nothing was added\n");
  EXPECT_EQ(ReadFileBytes("many.dat"), "");
  // With CR line ends, the same line and character.
  std::string mac = many;
  for (size_t at; (at = mac.find("\r\n")) != std::string::npos;) mac.erase(at + 1, 1);
  WriteFileBytes("mac.csv", mac);
  EXPECT_EQ(RunData({"import", "--encoding", "windows-1251", "-f", "many.dat", "mac.csv"}).err,
            "mac.csv:3002: character 8 (byte " + std::to_string(mac.size() - 1) +
                " of the input): 0x98 is not Windows-1251; the rest of the input is not read\n"
                "vermola-data: mac.csv: 1 error; nothing was added\n");
  many.replace(many.size() - 3, 1, "\xEE");
  WriteFileBytes("many.csv", many);
  Result good = RunData({"import", "--encoding", "windows-1251", "-f", "many.dat", "many.csv"});
  EXPECT_EQ(good.out, "3001 records added to many.dat\n") << good.err;
  EXPECT_EQ(RecordAt(ReadFileBytes("many.dat"), 3000).bytes[3], 3);  // "Иво"
}

TEST_F(ImportFiles, ATextFromAWordProcessorTakesTranslit) {
  WriteFileBytes("typed.csv",
                 "code,school,address\n"
                 "1,«Лицей» — № 2,ул. Мира, д. 1…\n");  // the address's comma: one column more
  EXPECT_EQ(RunData({"import", "typed.csv"}).err,
            "typed.csv:2: 4 fields where the header has 3\n"
            "vermola-data: typed.csv: 1 error; nothing was added\n");
  WriteFileBytes("typed.csv",
                 "code,school,address\n"
                 "1,«Лицей» — № 2,\"ул. Мира, д. 1…\"\n");
  Result refused = RunData({"import", "typed.csv"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err,
            "typed.csv:2: school: \"«\" (U+00AB) is not in CP866 (--translit replaces it)\n"
            "typed.csv:2: address: \"…\" (U+2026) is not in CP866 (--translit replaces it)\n"
            "vermola-data: typed.csv: 2 errors; nothing was added\n");
  Result added = RunData({"import", "--translit", "typed.csv"});
  EXPECT_EQ(added.code, 0) << added.err;
  EXPECT_EQ(added.out, "1 record added to vermola.dat; 4 characters replaced\n");
  EXPECT_EQ(ReadFileBytes("vermola.dat"),
            DataFileBytes({MakeApplicant(
                {.code = 1, .school = "\"Лицей\" - № 2", .address = "ул. Мира, д. 1..."})}));

  // A look-alike longer than its character counts against the field as any text does.
  WriteFileBytes("long.csv", "firstname\nАбвгдежзи…\n");
  EXPECT_EQ(RunData({"import", "--translit", "-f", "long.dat", "long.csv"}).err,
            "long.csv:2: firstname: 12 characters (with the look-alikes) where the field holds "
            "10\nvermola-data: long.csv: 1 error; nothing was added\n");
  Result cut = RunData({"import", "--translit", "--cut", "--dry-run", "long.csv"});
  EXPECT_EQ(cut.out,
            "long.csv read as UTF-8, with commas between the fields\n"
            "1 record checked, 1 character replaced; nothing was added (--dry-run)\n");

  // Windows-1251 has «» and І, which CP866 lacks: two options, as the help names them.
  WriteFileBytes("1251.csv",
                 "secname,school\r\n\xB2\xE2\xE0\xED\xEE\xE2,\xAB\xCB\xE8\xF6\xE5\xE9\xBB\r\n");
  Result both =
      RunData({"import", "--encoding", "cp1251", "--translit", "-f", "1251.dat", "1251.csv"});
  EXPECT_EQ(both.out, "1 record added to 1251.dat; 3 characters replaced\n") << both.err;
  EXPECT_EQ(ReadFileBytes("1251.dat"),
            DataFileBytes({MakeApplicant({.sec_name = "Iванов", .school = "\"Лицей\""})}));
}

TEST_F(ImportFiles, ExcelsUnicodeTextAndKoi8r) {
  // Excel's "Unicode text": UTF-16LE after its mark, tabs between the fields; no option.
  const std::string text =
      "code\tsecname\tfirstname\tmedal\tschool\r\n"
      "517\tИванов\tИван\tИСТИНА\t\"Школа № 57; г. Тверь\"\r\n"
      "518\tЁлкина\tАнна\tЛОЖЬ\tЛицей № 2\r\n"
      "519\tПетров\tПётр\t1\tГимназия\r\n";
  WriteFileBytes("unicode.txt", "\xFF\xFE" + Utf16Le(text));
  Result dry = RunData({"import", "--dry-run", "unicode.txt"});
  EXPECT_EQ(dry.out.substr(0, dry.out.find('\n')),
            "unicode.txt read as UTF-16LE, with tabs between the fields")
      << dry.err;
  EXPECT_EQ(RunData({"import", "-f", "unicode.dat", "unicode.txt"}).code, 0);
  EXPECT_EQ(ReadFileBytes("unicode.dat"), DataFileBytes(Sample()));

  WriteFileBytes("koi8.csv",
                 "code,secname,firstname,medal,school\n"
                 "517,\xE9\xD7\xC1\xCE\xCF\xD7,\xE9\xD7\xC1\xCE,1,"
                 "\"\xFB\xCB\xCF\xCC\xC1 \x4E\x20\x35\x37\x3B \xC7. \xF4\xD7\xC5\xD2\xD8\"\n");
  Result koi8 = RunData({"import", "--encoding", "koi8-r", "-f", "koi8.dat", "koi8.csv"});
  EXPECT_EQ(koi8.code, 0) << koi8.err;
  EXPECT_EQ(ReadFileBytes("koi8.dat"),
            DataFileBytes({MakeApplicant({.code = 517,
                                          .sec_name = "Иванов",
                                          .first_name = "Иван",
                                          .school = "Школа N 57; г. Тверь",
                                          .medal = 1})}));
}

// Records over every byte value in their texts, deleted ones among them, the ends of the number
// range; the bytes after each value 0, as import writes them.
std::vector<Applicant> EveryByte() {
  const TextField texts[] = {SecName, FirstName, Patronymic, School, Address, Speciality};
  std::vector<Applicant> records;
  uint32_t state = 11;
  auto next = [&state](uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  };
  int byte = 0;
  for (int r = 0; r < 50; ++r) {
    Applicant a = MakeApplicant({.deleted = static_cast<uint8_t>(r % 4 == 1),
                                 .code = static_cast<uint16_t>(r == 0 ? 65535 : next(65536)),
                                 .birth = static_cast<uint16_t>(next(65536)),
                                 .fin = static_cast<uint16_t>(r == 2 ? 0 : next(65536)),
                                 .medal = static_cast<uint8_t>(r % 3 == 0)});
    for (const TextField& f : texts) {
      std::string value;
      const int length = static_cast<int>(next(f.capacity + 1));
      // Now and then a text that begins as a formula would, or as its guard does.
      if (r % 5 == 0) value = r % 10 == 0 ? "'=" : "=";
      while (static_cast<int>(value.size()) < length)
        value.push_back(static_cast<char>(byte++ % 256));
      SetText(&a, f, value.substr(0, f.capacity));
    }
    records.push_back(a);
  }
  return records;
}

TEST_F(ImportFiles, EveryCsvThatExportWritesComesBackByteForByte) {
  const std::vector<Applicant> records = EveryByte();
  WriteFileBytes("vermola.dat", DataFileBytes(records));
  struct Case {
    std::vector<std::string> export_args;
    std::vector<std::string> import_args;
  };
  const Case cases[] = {
      {{"--excel"}, {"--excel"}},
      {{"--delimiter", ";"}, {}},
      {{"--delimiter", "tab"}, {}},
      {{"--excel", "--delimiter", "tab"}, {"--excel", "--delimiter", "tab"}},
      // Not a CSV at all, but a workbook that import knows by its content.
      {{"--xlsx"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.export_args[0] + " " + (c.export_args.size() > 1 ? c.export_args[1] : ""));
    std::vector<std::string> args = {"export", "--all", "-o", "out.csv"};
    args.insert(args.end(), c.export_args.begin(), c.export_args.end());
    Result exported = RunData(args);
    ASSERT_EQ(exported.code, 0) << exported.err;
    std::remove("back.dat");
    args = {"import", "-f", "back.dat", "out.csv"};
    args.insert(args.end() - 1, c.import_args.begin(), c.import_args.end());
    Result imported = RunData(args);
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(imported.out, "50 records added to back.dat\n");
    EXPECT_EQ(ReadFileBytes("back.dat"), DataFileBytes(records));
  }

  // The same CSV in CP866 is the data file's own bytes between its commas and quotes: every
  // byte, the controls and the box glyphs too, is stored as it stands.
  ASSERT_EQ(RunData({"export", "--all", "-o", "utf8.csv"}).code, 0);
  WriteFileBytes("cp866.csv", cp866::FromUtf8(ReadFileBytes("utf8.csv")));
  std::remove("back.dat");
  Result cp866 = RunData({"import", "--encoding", "cp866", "-f", "back.dat", "cp866.csv"});
  ASSERT_EQ(cp866.code, 0) << cp866.err;
  EXPECT_EQ(ReadFileBytes("back.dat"), DataFileBytes(records));
}

// export --encoding and --header ru write what import takes back: each encoding, the Russian
// headings, with a spreadsheet's flavour too (KOI8-R, which lacks the № of the sample, below).
TEST_F(ImportFiles, EveryEncodingAndHeaderThatExportWritesComesBack) {
  WriteFileBytes("vermola.dat", DataFileBytes(Sample()));
  struct Case {
    std::vector<std::string> export_args;
    std::vector<std::string> import_args;
    std::string starts;  // the export's first bytes
  };
  const Case cases[] = {
      {{"--encoding", "windows-1251"}, {"--encoding", "windows-1251"}, "code,"},
      {{"--encoding", "cp866"}, {"--encoding", "cp866"}, "code,"},
      {{"--encoding", "utf-16"},
       {},
       std::string("\xFF\xFE"
                   "c\0o\0",
                   6)},
      {{"--encoding", "utf-16be"}, {"--encoding", "utf-16be"}, std::string("\0c\0o", 4)},
      {{"--header", "ru"}, {}, "Рег. номер,Фамилия,"},
      {{"--excel", "--header", "ru", "--encoding", "windows-1251"},
       {"--excel", "--encoding", "windows-1251"},
       "\xD0\xE5\xE3. \xED\xEE\xEC\xE5\xF0;"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"export", "-o", "out.csv"};
    args.insert(args.end(), c.export_args.begin(), c.export_args.end());
    std::string name;
    for (const std::string& a : c.export_args) name += a + " ";
    SCOPED_TRACE(name);
    const Result exported = RunData(args);
    ASSERT_EQ(exported.code, 0) << exported.err;
    EXPECT_EQ(ReadFileBytes("out.csv").substr(0, c.starts.size()), c.starts);
    std::remove("back.dat");
    args = {"import", "-f", "back.dat", "out.csv"};
    args.insert(args.end() - 1, c.import_args.begin(), c.import_args.end());
    const Result imported = RunData(args);
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(ReadFileBytes("back.dat"), DataFileBytes(Sample()));
  }
}

TEST_F(ImportFiles, ACharacterTheEncodingLacksRefusesTheExportUnlessTranslit) {
  WriteFileBytes("vermola.dat", DataFileBytes({MakeApplicant({.code = 1, .school = "Школа № 5"}),
                                               MakeApplicant({.code = 2, .address = "╔═╗"})}));
  const Result refused = RunData({"export", "--encoding", "koi8-r", "-o", "out.csv"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err,
            "record 1: school: \"№\" (U+2116) is not in KOI8-R (--translit replaces it)\n"
            "vermola-data: 1 text holds a character that KOI8-R lacks; nothing was written\n");
  EXPECT_NE(access("out.csv", F_OK), 0);
  const Result box = RunData({"export", "--encoding", "windows-1251", "-o", "out.csv"});
  EXPECT_EQ(box.code, 1);
  EXPECT_EQ(box.err,
            "record 2: address: \"╔\" (U+2554) is not in Windows-1251 (--translit replaces it)\n"
            "vermola-data: 1 text holds a character that Windows-1251 lacks; nothing was "
            "written\n");
  const Result replaced =
      RunData({"export", "--encoding", "koi8-r", "--translit", "-o", "out.csv"});
  EXPECT_EQ(replaced.code, 0) << replaced.err;
  std::remove("back.dat");
  ASSERT_EQ(RunData({"import", "--encoding", "koi8-r", "-f", "back.dat", "out.csv"}).code, 0);
  EXPECT_EQ(ReadFileBytes("back.dat"),
            DataFileBytes({MakeApplicant({.code = 1, .school = "Школа N 5"}),
                           MakeApplicant({.code = 2, .address = "╔═╗"})}));  // KOI8-R has these
}

}  // namespace

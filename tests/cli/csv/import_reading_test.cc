// How import reads CSV that other programs write: semicolons and tabs between the fields, the
// delimiter found from the header line, values as spreadsheets and databases give them, the
// look-alikes of --translit and the guard that --excel takes off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/csv/csv.h"
#include "cli/csv/csv_records.h"
#include "cli/encodings/quote.h"
#include "cli/encodings/translit.h"
#include "cli/formats/export_formats.h"
#include "data/record/applicant.h"
#include "tests/support/records.h"
#include "tests/support/rows_read.h"
#include "text/cp866.h"
#include "text/isa.h"

namespace {

// The fields of a row as strings, which outlast the reader's next read.
std::vector<std::string> Fields(const CsvRow& row) {
  // The strings are copied out of the row here, since its fields refer to storage that the reader
  // uses again.
  return {row.fields.begin(), row.fields.end()};
}

// Comparing records through these bytes covers the whole record, so a stray change to a field that
// a case does not name shows up too.
std::string Stored(const Applicant& a) {
  return std::string(reinterpret_cast<const char*>(a.bytes), kApplicantSize);
}

// Flattens the errors into strings such as "2: code: ..." so that a whole list is compared at
// once, order included. An error with no column gives the line and the reason alone, as "2: ...".
std::vector<std::string> Faults(const std::vector<ImportError>& errors) {
  std::vector<std::string> out;
  for (const ImportError& e : errors) {
    out.push_back(std::to_string(e.line) + ": " + (e.column.empty() ? "" : e.column + ": ") +
                  e.reason);
  }
  return out;
}

TEST(CsvDelimiter, SemicolonsAndTabsPartFieldsAsCommasDo) {
  struct Case {
    char delimiter;
    std::string text;
    std::vector<std::vector<std::string>> rows;
  };
  // In the first case the quoted "x;y" keeps its semicolon, the doubled quotes come out single,
  // and the semicolon before the line end opens a third, empty field. With ';' set, a comma is
  // plain text, so "c,d" is one field.
  const Case cases[] = {
      {';',
       "a;b\r\n\"x;y\";\"say \"\"hi\"\"\";\nc,d\n",
       {{"a", "b"}, {"x;y", "say \"hi\"", ""}, {"c,d"}}},
      {'\t', "a\tb\n\"x\ty\"\tz,w\t\n", {{"a", "b"}, {"x\ty", "z,w", ""}}},
      {',', "a;b,c\tx\n", {{"a;b", "c\tx"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CsvReader reader = CsvTextReader(c.text);
    // The delimiter has to be set before the first row is read, as the reader parts the fields by
    // it from then on.
    reader.delimiter = c.delimiter;
    CsvRow row;
    CsvError error;
    for (const auto& fields : c.rows) {
      // ASSERT stops the case at a failed read, after which row would have no fields worth
      // comparing.
      ASSERT_EQ(ReadCsvRow(&reader, &row, &error), CsvRead::kRow) << error.reason;
      EXPECT_EQ(Fields(row), fields);
    }
    // The line end after the last row closes that row and opens no further one: the next read is
    // the end, not a row with one empty field.
    EXPECT_EQ(ReadCsvRow(&reader, &row, &error), CsvRead::kEnd);
  }
  // A comma after a closing quote is a fault once the delimiter is ';'. The message has to name
  // the semicolon in force, not the comma that is usual.
  CsvReader reader = CsvTextReader("\"a\",b\n");
  reader.delimiter = ';';
  CsvRow row;
  CsvError error;
  ASSERT_EQ(ReadCsvRow(&reader, &row, &error), CsvRead::kError);
  EXPECT_EQ(error.reason, "a closing quote is followed by more than a semicolon or a line end");
}

TEST(CsvDelimiter, TheFirstLineIsSeenWithoutBeingTaken) {
  struct Case {
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF"
       "code;secname\r\nrest\n",
       "code;secname"},
      {"code\tfin", "code\tfin"},
      {"code;secname\rrest\r", "code;secname"},  // a CR alone ends it, as classic Mac OS has it
      {"\n", ""},
      {"", ""},
      {std::string(50, 'x') + "\n", std::string(40, 'x')},  // cut to the row limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // One byte at a time splits the byte order mark and the CR LF across reads, three bytes hand
    // over the mark exactly, and 64 gives any of these texts whole.
    for (size_t piece : {1, 3, 64}) {
      CsvReader reader;
      // The closure owns its copy of the text and its position, so it must be mutable. At the end
      // of the text n is 0, which tells the reader that the input is over.
      reader.source = [text = c.text, piece, at = size_t{0}](char* bytes,
                                                             int64_t size) mutable -> int64_t {
        const size_t n = std::min({piece, text.size() - at, static_cast<size_t>(size)});
        text.copy(bytes, n, at);
        at += n;
        return static_cast<int64_t>(n);
      };
      // The row limit is below the 50 characters of the last case, so the line seen there is cut
      // at 40 and no line end is ever reached.
      reader.max_row_bytes = 40;
      CsvError error;
      // The look must come before any row is read. The line comes back without its byte order mark
      // and without its line end.
      EXPECT_EQ(PeekFirstLine(&reader, &error), c.line);
      // The rows are then read as though nothing had been looked at.
      CsvReader whole = CsvTextReader(c.text);
      CsvRow row;
      CsvRow expected;
      // The comparison reader needs the same limit, or the text of 50 characters would be read
      // differently for that reason alone.
      whole.max_row_bytes = 40;
      // The outcome is taken from a reader that was never looked into, rather than fixed as a row:
      // the empty text and the one past the limit need not give a row.
      const CsvRead want = ReadCsvRow(&whole, &expected, &error);
      EXPECT_EQ(ReadCsvRow(&reader, &row, &error), want);
      EXPECT_EQ(Fields(row), Fields(expected));
    }
  }
  // A failed source gives the same empty line as an empty input, so input_failed is what tells the
  // two apart.
  CsvReader failing;
  failing.source = [](char*, int64_t) -> int64_t { return -1; };
  CsvError error;
  EXPECT_EQ(PeekFirstLine(&failing, &error), "");
  EXPECT_TRUE(error.input_failed);
}

TEST(CsvDelimiter, TheHeaderLineSaysWhichPartsTheFields) {
  struct Case {
    const char* header;
    bool found;
    char delimiter;
  };
  // A delimiter counts only if the names it parts are all columns, apart from empty ones at the
  // end. For "code;secname,firstname" a semicolon leaves "secname,firstname" and a comma leaves
  // "code;secname", neither of them a column, so nothing is found.
  const Case cases[] = {
      {"code;secname;firstname;medal", true, ';'},
      {"CODE\tSecName", true, '\t'},
      {"code,secname", true, ','},
      {"\"code\";\"secname\"", true, ';'},   // every name quoted, as some spreadsheets write it
      {"Position;code;secname", true, ';'},  // export --positions --excel
      {"code;secname;;", true, ';'},         // empty names at the end, from a spreadsheet
      {"Рег. номер;Фамилия;Год рождения", true, ';'},
      {"рег. НОМЕР,ФАМИЛИЯ,позиция", true, ','},
      {"code;;secname", false, 0},  // an empty name between names
      {"code;email", false, 0},     // a name that is none of the columns
      {"code;secname,firstname", false, 0},
      {"code", false, 0},  // one name: nothing parts it
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    char delimiter = 0;
    EXPECT_EQ(DelimiterOfHeader(c.header, &delimiter), c.found);
    // The delimiter is compared only when one was found; the 0 in the other cases merely fills the
    // field.
    if (c.found) {
      EXPECT_EQ(delimiter, c.delimiter);
    }
  }
}

// Each case: one row's values under a header, read with *reading; the record it gives, or the
// faults it is refused for.
struct ValueCase {
  const char* name;
  std::string csv;
  // The settings to read with. They stay as the case gives them, because Check reads with a copy.
  ValueReading reading;
  // The records expected, in the order of their rows. It is empty where the only row is refused.
  std::vector<Applicant> records;
  std::vector<std::string> faults;
  // How many characters the reading replaces by look-alikes. A case without faults that leaves
  // this out thereby asserts that nothing was replaced.
  int64_t replaced = 0;
};

// Runs one case through RecordsFromCsv. The delimiter is always a comma here, so the texts of the
// cases must be written with commas.
void Check(const ValueCase& c) {
  SCOPED_TRACE(c.name);
  // RecordsFromCsv takes the settings by pointer and counts the replacements in them, so it gets a
  // copy and the const case stays as it was.
  ValueReading reading = c.reading;
  std::vector<ImportError> errors;
  const std::vector<Applicant> records = RecordsFromCsv(c.csv, ',', &reading, &errors);
  EXPECT_EQ(Faults(errors), c.faults);
  // The sizes must agree before the loop, which indexes both lists by the same i.
  ASSERT_EQ(records.size(), c.records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(Stored(records[i]), Stored(c.records[i])) << "record " << i;
  }
  // The count is compared only for a reading without faults; for a refused row the cases say
  // nothing about it.
  if (c.faults.empty()) {
    EXPECT_EQ(reading.replaced, c.replaced);
  }
}

TEST(ImportHeader, RussianHeadingsEmptyNamesAtTheEndAndRowsOfEmptyFields) {
  const Applicant orlov = MakeApplicant({.code = 5, .sec_name = "Орлов", .patronymic = "Ильич"});
  const ValueCase cases[] = {
      {"the Russian headings, in any case and with Ё for Е",
       "Рег. номер,ФАМИЛИЯ,отчёство\r\n5,Орлов,Ильич\r\n",
       {},
       {orlov},
       {}},
      {"every Russian heading",
       "Рег. номер,Фамилия,Имя,Отчество,Год рождения,Школа,Год окончания,Адрес,Медаль,"
       "Специальность,Удалена\r\n5,Орлов,Иван,Ильич,2001,Лицей,2019,Тверь,да,Химия,0\r\n",
       {},
       {MakeApplicant({.code = 5,
                       .sec_name = "Орлов",
                       .first_name = "Иван",
                       .patronymic = "Ильич",
                       .birth = 2001,
                       .school = "Лицей",
                       .fin = 2019,
                       .address = "Тверь",
                       .medal = 1,
                       .speciality = "Химия"})},
       {}},
      {"empty names at the end, their cells empty",
       "code,secname,patronymic,,\r\n5,Орлов,Ильич,,\r\n",
       {},
       {orlov},
       {}},
      {"a value under an empty name",
       "code,secname,\r\n5,Орлов,x\r\n",
       {},
       {},
       {"2: field 3: \"x\" under a column with no name"}},
      {"an empty name between names",
       "code,,secname\r\n5,,Орлов\r\n",
       {},
       {},
       {"1: \"\": an unknown column"}},
      {"rows of empty fields, quoted or not, passed over",
       "code,secname,patronymic\r\n,,\r\n5,Орлов,Ильич\r\n\"\",\"\",\"\"\r\n,,\r\n",
       {},
       {orlov},
       {}},
  };
  for (const ValueCase& c : cases) Check(c);
}

// The rows that the reading at once leaves to the usual one: rows of empty fields, values under
// an empty name, texts with the guard of --excel read without it. Both readings give the same.
TEST(ImportHeader, RowsReadAtOnceGiveWhatTheUsualReadingGivesForTheNewRows) {
  // The first text mixes good rows with an empty one, a quoted empty one and an "x" under a
  // nameless column, so the reading has to leave the quick way and return to it. The second has a
  // ' before formula signs and before a plain letter.
  const std::string texts[] = {
      "code;secname;;\r\n5;Орлов;;\r\n;;;\r\n\"\";\"\";\"\";\"\"\r\n6;Ильин;;x\r\n7;Ли;;\r\n",
      "code;secname\r\n5;'=1\r\n6;'+x\r\n7;'a\r\n;\r\n8;''-1\r\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    for (const bool excel : {false, true}) {
      ValueReading reading;
      reading.excel = excel;
      // The fourth argument turns the reading at once off here and on below. This result is the
      // yardstick and is read once, outside the loop over the instruction sets.
      const RowsRead usual = ReadRowsOf(text, ';', reading, false, text.size());
      for (const Isa isa : IsasHere()) {
        // A named object, so that the chosen instruction set stays in force until the end of this
        // pass, through the reading below.
        const ScopedIsa active(isa);
        const RowsRead both = ReadRowsOf(text, ';', reading, true, text.size());
        EXPECT_EQ(both.log, usual.log) << IsaName(isa);
        EXPECT_EQ(both.guarded, usual.guarded) << IsaName(isa);
      }
    }
  }
  ValueReading plain;
  // Without --excel the guards stay in the texts but are counted: '=1, '+x and ''-1 make 3, while
  // 'a is no guard because a letter follows the quote.
  EXPECT_EQ(ReadRowsOf(texts[1], ';', plain, true, texts[1].size()).guarded, 3);
}

TEST(ImportValues, NumbersWithBlanksAndFlagsAsWordsInAnyCase) {
  // A cell of blanks alone counts as empty, so fin stays 0 in the first case, and empty flags read
  // as 0, as in row 9. Blanks are dropped only around a number: "6 12" is refused, not joined into
  // 612. One row can give several faults, as the last case does for code and fin.
  const ValueCase cases[] = {
      {"blanks and tabs around numbers",
       "code,birth,fin\n\" 612 \",\t2007,  \n",
       {},
       {MakeApplicant({.code = 612, .birth = 2007})}},
      {"flags as digits, words and letters",
       "code,medal,deleted\n1,да,нет\n2,НЕТ,Да\n3,yes,NO\n4,Y,n\n5,True,false\n6,t,F\n"
       "7,истина,ЛОЖЬ\n8, 1 , 0\n9,,\n",
       {},
       {MakeApplicant({.code = 1, .medal = 1}), MakeApplicant({.deleted = 1, .code = 2}),
        MakeApplicant({.code = 3, .medal = 1}), MakeApplicant({.code = 4, .medal = 1}),
        MakeApplicant({.code = 5, .medal = 1}), MakeApplicant({.code = 6, .medal = 1}),
        MakeApplicant({.code = 7, .medal = 1}), MakeApplicant({.code = 8, .medal = 1}),
        MakeApplicant({.code = 9})}},
      {"words that are no flag",
       "medal\nда!\n",
       {},
       {},
       {"2: medal: \"да!\" is not a yes or a no (1 or 0, yes or no, да or нет, true or false)"}},
      {"a blank inside a number",
       "code\n6 12\n",
       {},
       {},
       {"2: code: \"6 12\" is not a decimal number"}},
      {"a sign or a point",
       "code,fin\n+612,2024.0\n",
       {},
       {},
       {"2: code: \"+612\" is not a decimal number", "2: fin: \"2024.0\" is not a decimal number"}},
  };
  for (const ValueCase& c : cases) Check(c);
}

TEST(ImportValues, TranslitPutsLookAlikesAndCountsThem) {
  ValueReading translit;
  translit.translit = true;
  // Copied after translit is set, so this reading both replaces and cuts.
  ValueReading translit_cut = translit;
  translit_cut.cut = true;
  // Only offers the option: nothing is replaced, and the fault gains the hint that names
  // --translit.
  ValueReading offered;
  offered.offer_translit = true;
  // Characters replaced are counted, not the bytes put in: the ellipsis adds three dots but counts
  // once, and a zero-width space that becomes nothing still counts. In the firstname cases 9
  // letters and 3 dots make 12 where 10 fit. With cut, the 9 letters and one dot remain, so the
  // ellipsis counts and the dash after it does not.
  const ValueCase cases[] = {
      {"quotes, dashes and an ellipsis",
       "school\n«Лицей» — „№ 2“…\n",
       translit,
       {MakeApplicant({.school = "\"Лицей\" - \"№ 2\"..."})},
       {},
       6},
      {"Ukrainian and Belarusian letters, CP866's own kept",
       "secname\nІгнатьєва Ґалїна Ўі\n",
       translit,
       {MakeApplicant({.sec_name = "Iгнатьєва Галїна Ўi"})},
       {},
       3},
      {"the typographic spaces as blanks, the zero-width ones as nothing",
       "address\n\"ул.\u2009Мира,\u202F1\u200B\u00AD\"\n",
       translit,
       {MakeApplicant({.address = "ул. Мира, 1"})},
       {},
       4},
      {"the no-break space and ° are CP866's, kept as they are",
       "address\n1\u00A0°\n",
       translit,
       {MakeApplicant({.address = "1\u00A0°"})},
       {},
       0},
      {"Latin letters with marks, and the euro",
       "secname,speciality\nJosé Müller,€ Ærø\n",
       translit,
       {MakeApplicant({.sec_name = "Jose Muller", .speciality = "EUR AEro"})},
       {},
       5},
      {"a look-alike of three bytes that passes the field",
       "firstname\nАбвгдежзи…\n",
       translit,
       {},
       {"2: firstname: 12 characters (with the look-alikes) where the field holds 10"}},
      {"cut: only the look-alikes kept are counted",
       "firstname\nАбвгдежзи…—\n",
       translit_cut,
       {MakeApplicant({.first_name = "Абвгдежзи."})},
       {},
       1},
      {"a character with no look-alike is still refused",
       "secname\n«Ω»\n",
       translit,
       {},
       {"2: secname: \"Ω\" (U+03A9) is not in CP866"}},
      {"without --translit, refused, the option named where import offers it",
       "secname\n«Лицей»\n",
       offered,
       {},
       {"2: secname: \"«\" (U+00AB) is not in CP866 (--translit replaces it)"}},
      {"and not named where it is not",
       "secname\n«Лицей»\n",
       {},
       {},
       {"2: secname: \"«\" (U+00AB) is not in CP866"}},
  };
  for (const ValueCase& c : cases) Check(c);
}

TEST(ImportValues, LookAlikesAreForCharactersThatCp866LacksAndAreCp866) {
  // Over the planes where the table has entries: a character that CP866 has has no look-alike,
  // and a look-alike is CP866 that turns back into UTF-8 without a control character.
  int with_look_alike = 0;
  for (char32_t c = 0; c < 0x10000; ++c) {
    // Surrogates are code points but not characters, so they are passed over.
    if (c >= 0xD800 && c < 0xE000) continue;
    std::string_view look_alike;
    if (!LookAlike(c, &look_alike)) continue;
    ++with_look_alike;
    uint8_t b = 0;
    // An entry for a character that CP866 has would change text that could be stored just as it
    // is.
    EXPECT_FALSE(cp866::FromUnicode(c, &b)) << std::hex << static_cast<uint32_t>(c);
    for (char byte : look_alike) {
      // The cast matters where char is signed: a CP866 letter from 0x80 up would otherwise be
      // negative and fail the comparison. An empty look-alike has no bytes to check and passes.
      EXPECT_GE(static_cast<uint8_t>(byte), 0x20) << std::hex << static_cast<uint32_t>(c);
    }
  }
  // Without a floor on the count, the loop above would pass even if LookAlike found nothing at
  // all.
  EXPECT_GT(with_look_alike, 200);
  for (char32_t c : {U'Є', U'є', U'Ї', U'ї', U'Ў', U'ў', U'№', U'\u00A0', U'°', U'Ё'}) {
    std::string_view look_alike;
    EXPECT_FALSE(LookAlike(c, &look_alike)) << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(ImportValues, ExcelsGuardComesOffAndEveryTextComesBack) {
  ValueReading excel;
  excel.excel = true;
  // The guard is a ' directly before =, +, -, @, a tab or a CR, and exactly one is taken off:
  // '''-1 becomes ''-1. The cells with a tab or a CR are quoted in the CSV, as a bare CR would end
  // the row.
  const ValueCase cases[] = {
      {"the guard before each kind of formula",
       "school\n'=1\n'+7\n'-1\n'@A\n\"'\tx\"\n\"'\rx\"\n",
       excel,
       {MakeApplicant({.school = "=1"}), MakeApplicant({.school = "+7"}),
        MakeApplicant({.school = "-1"}), MakeApplicant({.school = "@A"}),
        MakeApplicant({.school = "\tx"}), MakeApplicant({.school = "\rx"})}},
      {"a ' before anything else stays, and so does one alone",
       "school\n'a\n'\n''\na'=\n",
       excel,
       {MakeApplicant({.school = "'a"}), MakeApplicant({.school = "'"}),
        MakeApplicant({.school = "''"}), MakeApplicant({.school = "a'="})}},
      {"one ' of several comes off",
       "school\n''=1\n'''-1\n",
       excel,
       {MakeApplicant({.school = "'=1"}), MakeApplicant({.school = "''-1"})}},
      {"without --excel the guard is a character of the text",
       "school\n'=1\n",
       {},
       {MakeApplicant({.school = "'=1"})}},
      {"numbers are never guarded",
       "code\n'1\n",
       excel,
       {},
       {"2: code: \"'1\" is not a decimal number"}},
  };
  for (const ValueCase& c : cases) Check(c);

  // Every text of one or two bytes that matter to the guard, through export --excel and back.
  std::vector<std::string> texts;
  // Three texts for each byte value, 768 in all: the byte alone, after one ' and after two. The
  // delimiter, the quote and the line ends are among them, so the CSV quoting is tried along with
  // the guard.
  for (int b = 0; b < 256; ++b) {
    texts.emplace_back(1, static_cast<char>(b));
    texts.push_back("'" + std::string(1, static_cast<char>(b)));
    texts.push_back("''" + std::string(1, static_cast<char>(b)));
  }
  ExportWriter writer;
  writer.format = ExportFormat::kExcel;
  // Must be the delimiter that RecordsFromCsv is given below, or the header would not part into
  // its columns.
  writer.delimiter = ';';
  // The header comes first, since the import finds the Address column by its name.
  std::string csv = ExportHead(writer);
  std::vector<Applicant> records;
  for (const std::string& text : texts) {
    Applicant a = MakeApplicant({});
    SetText(&a, Address, text);
    records.push_back(a);
    AppendExportRow(&writer, a, 0, false, &csv);
  }
  std::vector<ImportError> errors;
  ValueReading reading = excel;
  const std::vector<Applicant> back = RecordsFromCsv(csv, ';', &reading, &errors);
  EXPECT_EQ(Faults(errors), std::vector<std::string>{});
  // A row lost or split on the way would shift the ones after it, so the counts must agree before
  // records are compared by index.
  ASSERT_EQ(back.size(), records.size());
  for (size_t i = 0; i < back.size(); ++i) {
    // The expected text is read back from the stored record, not taken from texts[i], so that
    // whatever storing does to a byte is the same on both sides.
    EXPECT_EQ(GetText(back[i], Address), GetText(records[i], Address)) << Quoted(texts[i]);
  }
}

}  // namespace

// The export's formats beside plain CSV: the columns the same as the CSV's, the spreadsheet's
// guard against formulas, every stored byte back out of JSON Lines, and the quoting of the two
// SQL dialects with what they do with a 0 byte.
#include "cli/formats/export_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/csv/csv_records.h"
#include "tests/support/records.h"
#include "text/cp866.h"

namespace {

// Builds the state that the calls under test share. The defaults are a comma, live records and
// PostgreSQL, so a test names just what it varies; since the options are positional, a test of
// SQLite has to give a delimiter and with_deleted as well.
ExportWriter Writer(ExportFormat format, char delimiter = ',', bool with_deleted = false,
                    SqlDialect dialect = SqlDialect::kPostgresql) {
  ExportWriter writer;
  writer.format = format;
  writer.delimiter = delimiter;
  writer.with_deleted = with_deleted;
  writer.dialect = dialect;
  return writer;
}

// Gives one record's row as a string of its own. The writer comes by pointer because
// AppendExportRow counts in it the texts that lost a byte, and the index of 0 is what the warnings
// later name as record 1.
std::string Row(ExportWriter* writer, const Applicant& record, bool deleted = false) {
  std::string out;
  AppendExportRow(writer, record, 0, deleted, &out);
  return out;
}

// CsvHeader is the one source of the names and their order here: the head of each format is
// compared with it, once without the deleted column and once with it.
TEST(ExportFormats, TheColumnsAreTheCsvsInEveryFormat) {
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "with deleted" : "live");
    std::string header = CsvHeader(all);
    EXPECT_EQ(ExportHead(Writer(ExportFormat::kCsv, ',', all)), header);
    // The spreadsheet's head differs from plain CSV in two ways: its delimiter, and the three
    // bytes EF BB BF in front, the UTF-8 byte order mark by which a spreadsheet knows the
    // encoding.
    std::string semicolons = header;
    std::replace(semicolons.begin(), semicolons.end(), ',', ';');
    EXPECT_EQ(ExportHead(Writer(ExportFormat::kExcel, ';', all)), "\xEF\xBB\xBF" + semicolons);

    ExportWriter json = Writer(ExportFormat::kJson, ',', all);
    EXPECT_EQ(ExportHead(json), "");
    // ordered_json keeps the keys as they stand in the line. The plain json type sorts them by
    // name, and the comparison with the header would then fail whatever the export wrote.
    const nlohmann::ordered_json row =
        nlohmann::ordered_json::parse(Row(&json, MakeApplicant({.code = 1})));
    std::string keys;
    // JSON Lines have no head, so the column names are joined from the keys of a row; the line end
    // is added below because the CSV header carries its own.
    for (const auto& item : row.items()) keys += (keys.empty() ? "" : ",") + item.key();
    EXPECT_EQ(keys + "\r\n", header);

    const std::string copy = ExportHead(Writer(ExportFormat::kSql, ',', all));
    // The last two characters are the header's CR LF, which have no place inside the parentheses
    // of COPY.
    std::string columns = header.substr(0, header.size() - 2);
    // Each comma becomes a comma and a blank. The step of 2 passes over the pair just written;
    // without it find would stop at the same comma again and the loop would not end.
    for (size_t at = 0; (at = columns.find(',', at)) != std::string::npos; at += 2) {
      columns.replace(at, 1, ", ");
    }
    EXPECT_NE(copy.find("COPY applicants (" + columns + ") FROM stdin;\n"), std::string::npos)
        << copy;
  }
}

TEST(ExportFormats, ASpreadsheetGetsNoCellThatItWouldTakeForAFormula) {
  // text goes in as the record's address, and cell is that field as it must stand in the row, with
  // any quotes around it.
  struct Case {
    const char* text;
    const char* cell;
  };
  // The guard comes first and the quoting after it: =HYPERLINK("x") gets a ' in front, and then
  // the whole cell is quoted and its inner quotes doubled. A text such as +7 495 needs no quotes,
  // so just the ' is added, and a=b stays as it is because the sign does not lead.
  const Case cases[] = {
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+7 495", "'+7 495"},
      {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "\"'\tx\""},
      {"\rx", "\"'\rx\""},
      {"a=b", "a=b"},
      {"'", "'"},
      // A text whose 's stand before such a character gets one more, which import --excel
      // takes off again.
      {"'=1", "''=1"},
      {"''-1", "'''-1"},
      {"'a=1", "'a=1"},
      // Quoted for every separator that a spreadsheet's import may guess, and for a quote.
      {"Москва; ул. Мира", "\"Москва; ул. Мира\""},
      {"ул. Заречная, 58-251", "\"ул. Заречная, 58-251\""},
      {"a\tb", "\"a\tb\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a\nb", "\"a\nb\""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExportWriter writer = Writer(ExportFormat::kExcel, ';');
    // Ten columns with the address eighth: seven fields stand before it, the code 5 and then empty
    // texts and zeros, and the medal and an empty speciality follow it.
    EXPECT_EQ(Row(&writer, MakeApplicant({.code = 5, .address = c.text})),
              std::string("5;;;;0;;0;") + c.cell + ";0;\r\n");
  }
  // Plain CSV with another delimiter leaves the cell as it is, quoted for that delimiter.
  ExportWriter tabs = Writer(ExportFormat::kCsv, '\t');
  // The tab in the address calls for quotes here, while the leading = of the surname stays bare.
  // The record is passed as deleted, but the row still has ten columns, because the deleted column
  // depends on the writer's with_deleted.
  EXPECT_EQ(Row(&tabs, MakeApplicant({.sec_name = "=1", .address = "a\tb, c"}), true),
            "0\t=1\t\t\t0\t\t0\t\"a\tb, c\"\t0\t\r\n");
}

// The cells of a spreadsheet's text import that parts the fields at a comma, a semicolon and a
// tab at once, as LibreOffice Calc and Excel may guess: quotes keep what they hold together.
std::vector<std::string> CellsByEverySeparator(std::string_view row) {
  // One empty cell stands ready from the start and each separator outside quotes opens another, so
  // a row of nine separators gives ten cells, empty ones included.
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (size_t i = 0; i < row.size(); ++i) {
    const char c = row[i];
    if (c == '"') {
      // Inside quotes a doubled quote is one quote of the text, and the second is skipped so that
      // it does not end the cell: "say ""hi""" gives say "hi".
      if (quoted && i + 1 < row.size() && row[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else {
        // A quote on its own opens or closes the quoted part and is not itself kept.
        quoted = !quoted;
      }
    } else if (!quoted && (c == ',' || c == ';' || c == '\t')) {
      cells.emplace_back();
    } else if (quoted || (c != '\r' && c != '\n')) {
      cells.back() += c;
    }
  }
  return cells;
}

TEST(ExportFormats, ASpreadsheetRowSplitsIntoItsColumnsWhateverSeparatorItGuesses) {
  // The texts hold between them a semicolon, a tab, quotes, a comma and a line break, so a cell
  // quoted for the chosen delimiter alone would fall apart under another guess.
  const Applicant record = MakeApplicant({.code = 7,
                                          .sec_name = "Иванов; Петров",
                                          .first_name = "a\tb",
                                          .patronymic = "say \"hi\"",
                                          .school = "Школа, № 5",
                                          .address = "ул. Заречная, 58-251",
                                          .speciality = "x\r\ny"});
  // The expected cells are the same for the three delimiters. The x\r\ny at the end also shows
  // that a line break within quotes belongs to the cell, while the row's own CR LF is dropped.
  for (const char delimiter : {';', ',', '\t'}) {
    SCOPED_TRACE(delimiter);
    ExportWriter writer = Writer(ExportFormat::kExcel, delimiter);
    EXPECT_EQ(CellsByEverySeparator(Row(&writer, record)),
              (std::vector<std::string>{"7", "Иванов; Петров", "a\tb", "say \"hi\"", "0",
                                        "Школа, № 5", "0", "ул. Заречная, 58-251", "0", "x\r\ny"}));
  }
}

TEST(ExportFormats, JsonLinesGiveEveryStoredByteBack) {
  // Every byte value, 0 and the controls among them, spread over the texts of a few records.
  const TextField texts[] = {SecName, FirstName, Patronymic, School, Address, Speciality};
  std::vector<Applicant> records;
  int next = 0;
  // next runs on from field to field and from record to record, so the loop ends once the values 0
  // to 255 have each been stored once; the fields left over in the last record stay empty.
  while (next < 256) {
    // The birth takes the value of next, which differs from record to record, so a row mixed up
    // with another would show.
    Applicant a = MakeApplicant({.code = 65535, .birth = static_cast<uint16_t>(next), .medal = 1});
    for (const TextField& f : texts) {
      std::string value;
      // The capacity bounds the text, so SetText has no cause to shorten it.
      for (int k = 0; k < f.capacity && next < 256; ++k) value.push_back(static_cast<char>(next++));
      SetText(&a, f, value);
    }
    records.push_back(a);
  }
  ExportWriter writer = Writer(ExportFormat::kJson, ',', true);
  for (const Applicant& record : records) {
    const std::string line = Row(&writer, record, true);
    // The first line feed has to be the last character. A stored 0A byte must therefore be written
    // as an escape, or a reader that splits the file at line ends would get half an object.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line: " << line;
    const nlohmann::json row = nlohmann::json::parse(line);
    EXPECT_EQ(row["code"], 65535);
    EXPECT_EQ(row["birth"], GetNumber(record, Birth));
    EXPECT_EQ(row["medal"], true);
    EXPECT_EQ(row["deleted"], true);
    // These keys stand in the same order as texts above, since one index serves both arrays.
    const char* names[] = {"secname", "firstname", "patronymic", "school", "address", "speciality"};
    for (int f = 0; f < 6; ++f) {
      std::string stored;
      std::string reason;
      // The JSON text is UTF-8 and the record holds CP866, so the text is turned back before the
      // bytes are compared.
      ASSERT_TRUE(Cp866FromUtf8(row[names[f]].get<std::string>(), &stored, &reason)) << reason;
      EXPECT_EQ(stored, GetText(record, texts[f])) << names[f];
    }
  }
  // A 0 byte was among the stored ones, yet the count stays 0, because JSON can carry it as an
  // escape.
  EXPECT_EQ(writer.texts_cut, 0);
  EXPECT_EQ(ExportTail(writer), "");
}

TEST(ExportFormats, SqlTextsAreQuotedForEachDialectAndLoseOnlyTheirZeroBytes) {
  // The values are those that the dialects treat differently: a single quote, a backslash, control
  // characters, and an address of \. which alone on a line ends the data of a COPY.
  Applicant record = MakeApplicant({.code = 517,
                                    .sec_name = "O'Брайен",
                                    .first_name = "a\\b\tc",
                                    .birth = 65535,
                                    .school = "",
                                    .address = "\\.",
                                    .medal = 1});
  // The length is given because the text holds a 0 byte, at which a plain C string would end: x,
  // 0, y, CR, LF and ESC make six bytes.
  SetText(&record, Patronymic, std::string("x\0y\r\n\x1b", 6));
  SetText(&record, Speciality, std::string("\x7f\0", 2));

  ExportWriter postgresql = Writer(ExportFormat::kSql, ',', false, SqlDialect::kPostgresql);
  // COPY's text form doubles a backslash and gives a control character as \x and two digits, so
  // the address becomes \\. and cannot be taken for the end of the data. The single quote needs
  // nothing here, and the medal is t.
  EXPECT_EQ(Row(&postgresql, record),
            "517\tO'Брайен\ta\\\\b\\x09c\txy\\x0D\\x0A\\x1B\t65535\t\t0\t\\\\.\tt\t\\x7F\n");
  ExportWriter sqlite = Writer(ExportFormat::kSql, ',', true, SqlDialect::kSqlite);
  std::string statement;
  AppendExportRow(&sqlite, record, 41, true, &statement);
  // SQLite gets literals instead: the single quote is doubled, the backslash stays, and control
  // characters are joined on with char(), neighbours sharing one call as in char(13, 10, 27). The
  // last 1 is the deleted column, which this writer has.
  EXPECT_EQ(statement,
            "INSERT INTO applicants VALUES (517, 'O''Брайен', 'a\\b' || char(9) || 'c', "
            "'xy' || char(13, 10, 27), 65535, '', 0, '\\.', 1, char(127), 1);\n");

  // The texts that lost a 0 byte are counted, the first named by its record and column.
  EXPECT_EQ(postgresql.texts_cut, 2);
  // The index 0 is named as record 1, and the patronymic comes before the speciality in column
  // order, so it is the first although both lost a byte.
  EXPECT_EQ(ExportWarning(postgresql),
            "0 bytes, which a database text cannot hold, were left out of 2 texts, the first "
            "record 1's patronymic");
  EXPECT_EQ(sqlite.texts_cut, 2);
  EXPECT_NE(ExportWarning(sqlite).find("the first record 42's patronymic"), std::string::npos);
  // With one text cut the warning has a wording of its own, without a count; the index 6 is named
  // as record 7.
  ExportWriter one = Writer(ExportFormat::kSql);
  AppendExportRow(&one, MakeApplicant({.address = std::string_view("\0", 1)}), 6, false,
                  &statement);
  EXPECT_EQ(ExportWarning(one),
            "a 0 byte, which a database text cannot hold, was left out of record 7's address");
  ExportWriter clean = Writer(ExportFormat::kSql);
  Row(&clean, MakeApplicant({.sec_name = "Иванов"}));
  EXPECT_EQ(ExportWarning(clean), "");
}

TEST(ExportFormats, SqlScriptsCreateTheTableAndCloseTheLoad) {
  const std::string postgresql = ExportHead(Writer(ExportFormat::kSql));
  // The parts are looked for one by one, so the script may gain other lines without breaking the
  // test.
  for (const char* part : {"\\set ON_ERROR_STOP on\n", "BEGIN;\n", "CREATE TABLE applicants (\n",
                           "    code integer NOT NULL CHECK (code BETWEEN 0 AND 65535),\n",
                           "    secname varchar(20) NOT NULL,\n", "    medal boolean NOT NULL,\n",
                           "    speciality varchar(15) NOT NULL\n);\n"}) {
    EXPECT_NE(postgresql.find(part), std::string::npos) << part;
  }
  // The code must not be declared unique, or a file in which two records share a code would fail
  // to load; the index made after the load is a plain one for the same reason.
  EXPECT_EQ(postgresql.find("UNIQUE"), std::string::npos);
  EXPECT_EQ(postgresql.find("PRIMARY KEY"), std::string::npos);
  // The \. line ends the rows of the COPY and has to come first, or the statements after it would
  // be read as data. COMMIT closes the BEGIN of the head.
  EXPECT_EQ(ExportTail(Writer(ExportFormat::kSql)),
            "\\.\nCREATE INDEX applicants_code ON applicants (code);\nCOMMIT;\n");

  const ExportWriter sqlite = Writer(ExportFormat::kSql, ',', true, SqlDialect::kSqlite);
  const std::string head = ExportHead(sqlite);
  // SQLite does not enforce the length in VARCHAR(25), so the limit needs a CHECK. The deleted
  // column is there because this writer asks for it.
  for (const char* part : {".bail on\n", "BEGIN TRANSACTION;\n",
                           "    school VARCHAR(25) NOT NULL CHECK (length(school) <= 25),\n",
                           "    deleted INTEGER NOT NULL CHECK (deleted IN (0, 1))\n);\n"}) {
    EXPECT_NE(head.find(part), std::string::npos) << part;
  }
  // The rows are INSERT statements here, so there is no data block to end before the index is
  // made.
  EXPECT_EQ(ExportTail(sqlite), "CREATE INDEX applicants_code ON applicants (code);\nCOMMIT;\n");
}

}  // namespace

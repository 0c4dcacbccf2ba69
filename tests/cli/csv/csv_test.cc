// CSV in and out, and the records of a CSV text: the edge cases of the format and every fault an
// import must refuse, each with the line and column it reports.
#include "cli/csv/csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv/csv_columns.h"
#include "cli/csv/csv_records.h"
#include "data/record/applicant.h"
#include "tests/support/records.h"
#include "tests/support/rows_read.h"
#include "text/cp866.h"
#include "text/isa.h"

namespace {

// The fields of a row as strings, which outlast the reader's next read.
std::vector<std::string> Fields(const CsvRow& row) {
  return {row.fields.begin(), row.fields.end()};
}

constexpr char kHeader[] =
    "code,secname,firstname,patronymic,birth,school,fin,address,medal,speciality";

TEST(Csv, SplitsRowsAndFields) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::vector<std::string>> rows;
    std::vector<int64_t> lines;
  };
  const Case cases[] = {
      {"LF", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"CRLF, no final line end", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "a\r\n",
       {{"a"}},
       {1}},
      {"empty fields", ",x,\n", {{"", "x", ""}}, {1}},
      {"a comma at the very end", "a,b\nc,", {{"a", "b"}, {"c", ""}}, {1, 2}},
      {"quoted comma and quote", "\"a,b\",\"say \"\"hi\"\"\"\n", {{"a,b", "say \"hi\""}}, {1}},
      {"line breaks inside quotes",
       "\"1\r\n2\n3\",x\nnext\n",
       {{"1\r\n2\n3", "x"}, {"next"}},
       {1, 4}},
      {"empty lines passed over", "a\n\r\n\nb\n", {{"a"}, {"b"}}, {1, 4}},
      // Classic Mac OS ended lines with a CR alone; so does any row, mixed with the others.
      {"CR line ends", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"a CR alone among LF and CR LF",
       "a\rb\nc\r\r\nd\r\re",
       {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}},
       {1, 2, 3, 5, 7}},
      {"a CR alone after a closing quote", "\"a\"\rb", {{"a"}, {"b"}}, {1, 2}},
      {"a CR inside quotes, counted as a line",
       "\"1\r2\r\n3\",x\rnext\r",
       {{"1\r2\r\n3", "x"}, {"next"}},
       {1, 4}},
      {"NUL inside a field", std::string("a\0b\n", 4), {{std::string("a\0b", 3)}}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ParsedCsvRow> rows;
    CsvError error;
    ASSERT_TRUE(ParseCsv(c.text, &rows, &error)) << error.reason;
    ASSERT_EQ(rows.size(), c.rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(rows[r].fields, c.rows[r]);
      EXPECT_EQ(rows[r].line, c.lines[r]);
    }
  }
}

TEST(Csv, RefusesBrokenQuoting) {
  struct Case {
    const char* text;
    int64_t line;
  };
  const Case cases[] = {{"a\n\"open\nstill open", 2}, {"a\nb\"c\n", 2}, {"\"a\"b\n", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<ParsedCsvRow> rows;
    CsvError error;
    EXPECT_FALSE(ParseCsv(c.text, &rows, &error));
    EXPECT_EQ(error.line, c.line);
  }
}

// A source that hands out text a few bytes at a time.
ByteSource InPieces(const std::string& text, size_t piece) {
  return [text, piece, at = size_t{0}](char* bytes, int64_t size) mutable -> int64_t {
    const size_t n = std::min({piece, text.size() - at, static_cast<size_t>(size)});
    text.copy(bytes, n, at);
    at += n;
    return static_cast<int64_t>(n);
  };
}

TEST(Csv, RowsAreTheSameWhateverPiecesTheInputComesIn) {
  // Line ends, quotes and the byte order mark falling across the pieces' edges.
  const std::string text =
      "\xEF\xBB\xBF"
      "a,\"b\r\nc\",\"\"\"\"\r\n\r\n,\nx\ry,\"q\"\r\nlast";
  std::vector<ParsedCsvRow> whole;
  CsvError error;
  ASSERT_TRUE(ParseCsv(text, &whole, &error)) << error.reason;
  ASSERT_EQ(whole.size(), 5u);
  for (size_t piece : {1, 2, 3, 5}) {
    SCOPED_TRACE(piece);
    CsvReader reader;
    reader.source = InPieces(text, piece);
    CsvRow row;
    for (const ParsedCsvRow& expected : whole) {
      ASSERT_EQ(ReadCsvRow(&reader, &row, &error), CsvRead::kRow) << error.reason;
      EXPECT_EQ(Fields(row), expected.fields);
      EXPECT_EQ(row.line, expected.line);
    }
    EXPECT_EQ(ReadCsvRow(&reader, &row, &error), CsvRead::kEnd);
  }
}

TEST(Csv, ACtrlZThatEndsTheInputIsPassedOver) {
  struct Case {
    std::string text;
    std::string rows;
  };
  const Case cases[] = {
      {"a,b\r\n1,2\r\n\x1A", "1 [a] [b]\n2 [1] [2]\n"},
      {"a,b\r\n1,2\x1A", "1 [a] [b]\n2 [1] [2]\n"},
      {"\x1A", ""},
      // Anywhere else it is a byte of its field, and only the last one is left out.
      {"a,\x1A\x1A\r\n\x1A,\x1A\x1A", "1 [a] [\x1A\x1A]\n2 [\x1A] [\x1A]\n"},
  };
  for (const Case& c : cases) {
    for (size_t piece : {1, 2, 3, 64}) {
      SCOPED_TRACE(c.text + " in pieces of " + std::to_string(piece));
      CsvReader reader;
      reader.source = WithoutDosEnd(InPieces(c.text, piece));
      std::string rows;
      CsvRow row;
      CsvError error;
      while (ReadCsvRow(&reader, &row, &error) == CsvRead::kRow) {
        rows += std::to_string(row.line);
        for (std::string_view f : row.fields) rows += " [" + std::string(f) + "]";
        rows += "\n";
      }
      EXPECT_EQ(rows, c.rows);
    }
  }
}

// Everything a reader gives for text: each row's line, fields and count, and the error that ends
// it, as one string.
std::string ReadAll(CsvReader* reader) {
  reader->max_field_bytes = 1024;
  reader->max_row_bytes = 1100;
  reader->max_fields = 3;
  std::string out;
  CsvRow row;
  CsvError error;
  for (;;) {
    const CsvRead read = ReadCsvRow(reader, &row, &error);
    if (read == CsvRead::kEnd) return out + "end";
    if (read == CsvRead::kError) return out + std::to_string(error.line) + ": " + error.reason;
    out += std::to_string(row.line) + " (" + std::to_string(row.field_count) + ")";
    for (std::string_view f : row.fields) out += " [" + std::string(f) + "]";
    out += "\n";
  }
}

// A row whole in the bytes read and plain (no quote, no CR but before its LF) is split at once; any
// other goes byte by byte. Read whole, most rows take the first way; read a byte at a time, none
// does: both must give the same rows and the same error, at the limits too.
TEST(Csv, PlainRowsReadAtOnceAsByteByByte) {
  const std::string k1024(1024, 'k');
  const std::string texts[] = {
      "a,b,c\r\nd,e\nf\r\n",
      "a,b,c,d,e\r\n,,,\r\n,\r\n",  // more fields than are kept, empty ones
      "a,b\nlast,row",              // the last row without a line end
      "a,b,\n",                     // an empty last field
      "x\ry,z\r\n\rq\r\n",          // a CR alone ends a row
      "a,b\rc,d\r\re\r",            // CR line ends
      "a,\"b\"\rc,\"d\r\"\r",       // after a closing quote, and inside quotes
      "a,\"b,c\"\r\nd,\"e\"\"f\"\n,\"g\nh\"\r\ni\n",
      "\"\",\"a\r\",\"b;\"\r\n\"\"\n",  // quoted: empty, a CR and a delimiter in quotes
      "\"a\" ,b\n",                     // a blank after a closing quote
      "\"a\"\r,b\n",                    // a CR alone after a closing quote
      "a\"\",b\n",                      // quotes inside a field
      "\"" + k1024 + "\",\"" + k1024.substr(0, 60) + "\"\n",  // quoted: 1024 bytes, a row of 1089
      "\"" + k1024 + "k\"\n",                                 // quoted: 1025 bytes
      "a,b\"c\r\nd\n",                                        // a quote inside a field
      "a,\"b\"c\n",                                           // more after a closing quote
      "a\r\n\r\n\n b , c \r\n",                               // empty lines
      k1024 + "," + k1024.substr(0, 70) + "\r\nz\n",     // a field of 1024 bytes, a row of 1095
      k1024 + "k,x\n",                                   // a field of 1025 bytes
      "y\n" + k1024 + "," + k1024.substr(0, 76) + "\n",  // a row of 1101 bytes
      "a;b\tc,d\n",
      "caf\xC3\xA9,\xD0\xAF\xFF\r\n",  // the bytes as they are
  };
  // Every instruction set's scans against the plain ones' byte by byte.
  const auto Read = [](const std::string& text, size_t piece, char delimiter, Isa isa) {
    const ScopedIsa active(isa);
    CsvReader reader;
    reader.source = InPieces(text, piece);
    reader.delimiter = delimiter;
    return ReadAll(&reader);
  };
  for (const Isa isa : IsasHere()) {
    SCOPED_TRACE(IsaName(isa));
    for (const std::string& text : texts) {
      SCOPED_TRACE(text.substr(0, 40));
      const std::string bytewise = Read(text, 1, ',', Isa::kScalar);
      EXPECT_EQ(Read(text, text.size(), ',', isa), bytewise);
      EXPECT_EQ(Read(text, 1, ',', isa), bytewise);
    }
    // Semicolons and tabs between the fields, the other two then bytes of a field.
    for (const char delimiter : {';', '\t'}) {
      const std::string text = "a;b\tc,d\r\n;\t\n";
      EXPECT_EQ(Read(text, text.size(), delimiter, isa), Read(text, 1, delimiter, Isa::kScalar));
    }
  }
  // Rows across the edge of the reader's bytes read at a time.
  std::string many;
  for (int i = 0; many.size() < 300000; ++i) {
    many += std::to_string(i) + ",Ёлкин," + (i % 7 == 0 ? "\"q,\"\"r\"" : "ул. Мира") + "\r\n";
  }
  const std::string read = Read(many, many.size(), ',', ActiveIsa());
  EXPECT_EQ(read, Read(many, 4093, ',', ActiveIsa()));
  EXPECT_TRUE(read.ends_with("end"));
}

TEST(Csv, ALimitPassedEndsTheReadingAsSoonAsItIsPassed) {
  struct Case {
    const char* name;
    std::string repeated;  // the input: a start, then this without end
    std::string start;
    const char* reason;
  };
  const Case cases[] = {
      {"an endless field of NUL bytes", std::string(1, '\0'), "", "a field of more than 100 bytes"},
      {"an endless quoted field", "x", "a\n\"", "a field of more than 100 bytes"},
      {"an endless row of short fields", "1,", "a\n", "a row of more than 300 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t given = 0;
    CsvReader reader;
    reader.source = [&](char* bytes, int64_t size) -> int64_t {
      for (int64_t i = 0; i < size; ++i) {
        const int64_t at = given + i;
        bytes[i] = at < static_cast<int64_t>(c.start.size())
                       ? c.start[at]
                       : c.repeated[(at - c.start.size()) % c.repeated.size()];
      }
      given += size;
      return size;
    };
    reader.max_field_bytes = 100;
    reader.max_row_bytes = 300;
    CsvRow row;
    CsvError error;
    CsvRead read = ReadCsvRow(&reader, &row, &error);
    if (!c.start.empty()) {
      ASSERT_EQ(read, CsvRead::kRow);
      read = ReadCsvRow(&reader, &row, &error);
    }
    ASSERT_EQ(read, CsvRead::kError);
    EXPECT_EQ(error.reason.rfind(c.reason, 0), 0u) << error.reason;
    EXPECT_FALSE(error.input_failed);
    EXPECT_LE(given, 1 << 17) << "read on past the limit";
    EXPECT_EQ(ReadCsvRow(&reader, &row, &error), CsvRead::kError) << "the reading has ended";
  }
}

TEST(Csv, KeepsTheFirstFieldsAndCountsAllAndTellsOfAFailingSource) {
  CsvReader reader = CsvTextReader("a,b,c,d,e\nf\n");
  reader.max_fields = 2;
  CsvRow row;
  CsvError error;
  ASSERT_EQ(ReadCsvRow(&reader, &row, &error), CsvRead::kRow);
  EXPECT_EQ(Fields(row), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(row.field_count, 5u);
  ASSERT_EQ(ReadCsvRow(&reader, &row, &error), CsvRead::kRow);
  EXPECT_EQ(row.field_count, 1u);

  CsvReader failing;
  failing.source = [](char*, int64_t) -> int64_t { return -1; };
  EXPECT_EQ(ReadCsvRow(&failing, &row, &error), CsvRead::kError);
  EXPECT_TRUE(error.input_failed);
}

TEST(Csv, WritesWhatItReadsBack) {
  const std::vector<std::string> fields = {"plain", "a,b", "say \"hi\"",        "two\r\nlines",
                                           "cr\r",  "",    std::string("\0", 1)};
  std::string text;
  AppendCsvRow(fields, &text);
  EXPECT_EQ(text.substr(0, 34), "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\r\nlin");
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  std::vector<ParsedCsvRow> rows;
  CsvError error;
  ASSERT_TRUE(ParseCsv(text, &rows, &error));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fields, fields);
}

TEST(CsvRecords, ExportRowOfARecord) {
  Applicant a = MakeApplicant({.code = 517,
                               .sec_name = "Иванов",
                               .first_name = "Иван",
                               .birth = 2007,
                               .school = "Школа № 57",
                               .fin = 65535,
                               .address = "Москва, ул. Ленина, 5",
                               .medal = 3,
                               .speciality = "Физика"});
  std::string out = CsvHeader(false);
  AppendRecordRow(a, false, false, &out);
  EXPECT_EQ(out, std::string(kHeader) +
                     "\r\n517,Иванов,Иван,,2007,Школа № 57,65535,\"Москва, ул. Ленина, 5\",1,"
                     "Физика\r\n");
  out = CsvHeader(true);
  AppendRecordRow(a, true, true, &out);
  EXPECT_EQ(out.substr(0, out.find("\r\n")), std::string(kHeader) + ",deleted");
  EXPECT_EQ(out.substr(out.size() - 4), ",1\r\n");
}

// The row of a record as the general writer of fields gives it: the texts made UTF-8 whole, then
// quoted as AppendCsvField quotes any field.
std::string RowByFields(const Applicant& a, bool deleted) {
  std::string row = std::to_string(GetNumber(a, Code));
  const auto text = [&](TextField f) {
    row += ',';
    AppendCsvField(cp866::ToUtf8(GetText(a, f)), &row);
  };
  text(SecName);
  text(FirstName);
  text(Patronymic);
  row += "," + std::to_string(GetNumber(a, Birth));
  text(School);
  row += "," + std::to_string(GetNumber(a, Fin));
  text(Address);
  row += GetFlag(a, Medal) != 0 ? ",1" : ",0";
  text(Speciality);
  row += deleted ? ",1\r\n" : ",0\r\n";
  return row;
}

TEST(CsvRecords, ARowIsWrittenStraightAsTheFieldsWouldBe) {
  constexpr TextField kTexts[] = {SecName, FirstName, Patronymic, School, Address, Speciality};
  std::vector<Applicant> records;
  // Every byte value at every place of every text (the first, the last, either byte of a pair),
  // the text at every length up to its capacity and past it (a damaged length, read as the
  // capacity), the bytes after each value a comma and a quote, which must not quote it.
  for (int b = 0; b < 256; ++b) {
    for (int length = 0; length <= 26; ++length) {
      for (int place = 0; place < std::max(length, 1); ++place) {
        Applicant a{};
        std::memset(a.bytes, (length + place) % 2 == 0 ? ',' : '"', sizeof(a.bytes));
        for (const TextField f : kTexts) {
          a.bytes[f.offset] = static_cast<uint8_t>(length);
          for (int i = 0; i < std::min(length, f.capacity); ++i) {
            a.bytes[f.offset + 1 + i] = static_cast<uint8_t>(i == place ? b : 0xA0 + i);
          }
        }
        SetNumber(&a, Code, static_cast<uint16_t>(b * 257));
        SetNumber(&a, Birth, static_cast<uint16_t>(length * 401 + place));
        SetNumber(&a, Fin, static_cast<uint16_t>(b + length));
        a.bytes[Medal.offset] = static_cast<uint8_t>(b);
        records.push_back(a);
      }
    }
  }
  // Every number, in each number field.
  for (int n = 0; n < 65536; n += 1 + n / 64) {
    Applicant a = MakeApplicant({.code = static_cast<uint16_t>(n),
                                 .birth = static_cast<uint16_t>(65535 - n),
                                 .fin = static_cast<uint16_t>(n * 7)});
    records.push_back(a);
  }
  for (const Applicant& a : records) {
    for (const bool deleted : {false, true}) {
      const std::string want = RowByFields(a, deleted);
      std::string row;
      AppendRecordRow(a, true, deleted, &row);
      ASSERT_EQ(row, want);
      std::string live_row;
      AppendRecordRow(a, false, deleted, &live_row);
      ASSERT_EQ(live_row, want.substr(0, want.size() - 4) + "\r\n");
    }
  }
}

// Each case: the CSV text; the records it gives, or the faults it is refused for.
struct ImportCase {
  const char* name;
  std::string csv;
  bool cut;
  std::vector<Applicant> records;
  std::vector<std::string> faults;  // "LINE: COLUMN: reason" or "LINE: reason"
};

std::vector<std::string> Faults(const std::vector<ImportError>& errors) {
  std::vector<std::string> out;
  for (const ImportError& e : errors) {
    out.push_back(std::to_string(e.line) + ": " + (e.column.empty() ? "" : e.column + ": ") +
                  e.reason);
  }
  return out;
}

std::string Repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(CsvRecords, ImportCases) {
  const std::string header = std::string(kHeader) + "\r\n";
  const ImportCase cases[] = {
      {"every column, quoted comma, CRLF",
       header +
           "517,Иванов,Иван,Петрович,2007,Школа № 57,2024,\"Москва, ул. Ленина, 5\",1,Физика\r\n",
       false,
       {MakeApplicant({.code = 517,
                       .sec_name = "Иванов",
                       .first_name = "Иван",
                       .patronymic = "Петрович",
                       .birth = 2007,
                       .school = "Школа № 57",
                       .fin = 2024,
                       .address = "Москва, ул. Ленина, 5",
                       .medal = 1,
                       .speciality = "Физика"})},
       {}},
      {"columns in another order and any case, others missing, BOM, LF",
       "\xEF\xBB\xBF"
       "SecName,CODE\nПетрова,12\n",
       false,
       {MakeApplicant({.code = 12, .sec_name = "Петрова"})},
       {}},
      {"empty fields are empty texts and 0",
       header + ",,,,,,,,0,\r\n",
       false,
       {MakeApplicant({})},
       {}},
      {"quotes and a line break inside a text",
       "code,address\n1,\"a \"\"b\"\"\nc\"\n2,x\n",
       false,
       {MakeApplicant({.code = 1, .address = "a \"b\"\nc"}),
        MakeApplicant({.code = 2, .address = "x"})},
       {}},
      {"a deleted column",
       "code,deleted\n5,1\n6,0\n",
       false,
       {MakeApplicant({.deleted = 1, .code = 5}), MakeApplicant({.code = 6})},
       {}},
      {"an overlong text, cut",
       "secname\nАбвгдежзийклмнопрстуфх\n",
       true,
       {MakeApplicant({.sec_name = "Абвгдежзийклмнопрсту"})},
       {}},
      {"an overlong text",
       "code,secname\n1,Абвгдежзийклмнопрстуфх\n",
       false,
       {},
       {"2: secname: 22 characters where the field holds 20"}},
      {"an unknown column", "code,email\n1,a@b\n", false, {}, {"1: \"email\": an unknown column"}},
      {"a column twice", "code,Code\n1,2\n", false, {}, {"1: \"Code\": the column comes twice"}},
      {"a column name that would retitle the terminal",
       "code,\x1b]2;PWNED\x07\n1,2\n",
       false,
       {},
       {"1: \"\\x1b]2;PWNED\\a\": an unknown column"}},
      {"a C1 control and an escape in values",
       "secname,code\n\xC2\x9B"
       "2J,\x1b[2J\x1b[2J\x1b[2J\x1b[2J\x1b[2J\x1b[2J\n",
       false,
       {},
       {"2: secname: \"\\u009b\" (U+009B) is not in CP866",
        "2: code: \"\\x1b[2J\\x1b[2J\\x1b[2J\\x1b[2J\\x1b[2J\\x1b[2J\" is not a decimal number"}},
      {"a long value cut in the message on a character's boundary",
       "code\n" + Repeated("Ж", 30) + "\n",
       false,
       {},
       {"2: code: \"" + Repeated("Ж", 24) + "\"... is not a decimal number"}},
      {"no header", "\r\n", false, {}, {"1: no header line"}},
      {"numbers out of range and not decimal",
       "code,birth,fin\n65536,-1,$10\n",
       false,
       {},
       {"2: code: \"65536\" is outside 0..65535", "2: birth: \"-1\" is not a decimal number",
        "2: fin: \"$10\" is not a decimal number"}},
      {"a medal of 2 and a number with a blank inside",
       "medal,code\n2,7 1\n",
       false,
       {},
       {"2: medal: \"2\" is not a yes or a no (1 or 0, yes or no, да or нет, true or false)",
        "2: code: \"7 1\" is not a decimal number"}},
      {"a character outside CP866 that has a look-alike, where no --translit is offered",
       "code,secname\n1,Müller\n",
       false,
       {},
       {"2: secname: \"ü\" (U+00FC) is not in CP866"}},
      {"a character outside CP866 that has none",
       "code,secname\n1,Ωмега\n",
       false,
       {},
       {"2: secname: \"Ω\" (U+03A9) is not in CP866"}},
      {"malformed UTF-8",
       "code,secname\n1,a\xC0\xAF\n",
       false,
       {},
       {"2: secname: not UTF-8 at byte 2 of the value"}},
      {"a row of the wrong width",
       "code,secname\n1\n",
       false,
       {},
       {"2: 1 field where the header has 2"}},
      {"a quote left open",
       "code,secname\n1,\"Ив\n",
       false,
       {},
       {"2: a quoted field is not closed"}},
      {"one bad row among many: only it reported, its first line, nothing kept",
       "code,address\n1,a\n2,\"two\nlines\"\n3,b\n70000,c\n5,d\n",
       false,
       {},
       {"6: code: \"70000\" is outside 0..65535"}},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ImportError> errors;
    const std::vector<Applicant> records = RecordsFromCsv(c.csv, c.cut, &errors);
    EXPECT_EQ(Faults(errors), c.faults);
    ASSERT_EQ(records.size(), c.records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[i].bytes), kApplicantSize),
                std::string(reinterpret_cast<const char*>(c.records[i].bytes), kApplicantSize))
          << "record " << i;
    }
  }
}

TEST(CsvRecords, EveryByteOfATextComesBack) {
  // Each byte value as a text of its own, through the export's row and back.
  std::string csv = "code,secname\r\n";
  std::vector<Applicant> records;
  for (int b = 0; b < 256; ++b) {
    Applicant a = MakeApplicant({.code = static_cast<uint16_t>(b)});
    SetText(&a, SecName, std::string(1, static_cast<char>(b)) + "x");
    records.push_back(a);
    csv += std::to_string(b) + ",";
    std::string row;
    AppendCsvField(cp866::ToUtf8(GetText(a, SecName)), &row);
    csv += row + "\r\n";
  }
  std::vector<ImportError> errors;
  const std::vector<Applicant> back = RecordsFromCsv(csv, false, &errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(back.size(), records.size());
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(GetText(back[b], SecName), GetText(records[b], SecName)) << "byte " << b;
  }
}

// One of the pieces that the texts of the rows below are made of, most of them often.
std::string RandomPiece(std::mt19937* random, bool wild) {
  static const char* const kPieces[] = {
      "а", "Я", "ё", "Ё", "п", "р", "я", "Ш", "ы", "№", "a", "Z", "0", "7", " ", ".", "-", "а", "о",
      "л", "е", "№", "b", "x", "1",
      // Rarer: quoting, line ends, delimiters, guards, and what CP866 lacks or is not UTF-8.
      ",", "\"", "\"\"", "\r", "\n", "\r\n", ";", "\t", "'", "=", "\xE2\x84", "\xE2", "\xD0",
      "\xD1", "\xD0\x80", "\xD1\x90", "é", "\xF0\x9F\x98\x80", "░", "—", "\xC0\x80"};
  constexpr size_t kCommon = 25;
  const size_t count = std::size(kPieces);
  const size_t i = wild && (*random)() % 8 == 0 ? (*random)() % count : (*random)() % kCommon;
  return kPieces[i];
}

// A row of about the shape of an export's under the columns of header, each value a number, a
// flag or a text of random pieces as its column has it, now and then quoted, or a text longer
// than its field; one row in four wild, with any of the pieces, values of other kinds, blanks
// around numbers, other widths, now and then a quote not closed.
std::string RandomRow(std::mt19937* random, const std::vector<CsvColumn>& header, char delimiter) {
  std::string row;
  const bool wild = (*random)() % 4 == 0;
  const size_t fields = wild && (*random)() % 4 == 0 ? (*random)() % 14 : header.size();
  for (size_t f = 0; f < fields; ++f) {
    if (f > 0) row += delimiter;
    const CsvColumn column = f < header.size() ? header[f] : kCsvColumns[1];
    const CsvKind kind =
        wild && (*random)() % 4 == 0 ? static_cast<CsvKind>((*random)() % 3) : column.kind;
    std::string value;
    if (kind == CsvKind::kNumber) {
      value = std::to_string((*random)() % (wild ? 100000 : 3000));
      if (wild && (*random)() % 4 == 0) value = " " + value;
    } else if (kind == CsvKind::kFlag) {
      value = wild && (*random)() % 4 == 0 ? "да" : std::to_string((*random)() % 2);
    } else {
      const size_t most = static_cast<size_t>(std::max(column.capacity, 1));
      const size_t length = (*random)() % ((*random)() % 8 == 0 ? most + 8 : most + 1);
      for (size_t p = 0; p < length; ++p) value += RandomPiece(random, wild);
    }
    const bool must_quote = value.find_first_of(",;\t\"\r\n") != std::string::npos;
    if (must_quote || (*random)() % 6 == 0) {
      std::string quoted = "\"";
      for (const char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      value = quoted + "\"";
      if (wild && (*random)() % 1024 == 0) value.pop_back();  // not closed
    }
    if (wild && (*random)() % 1024 == 0) {  // a quote where none may stand
      value.insert((*random)() % (value.size() + 1), 1, '"');
    }
    row += value;
  }
  const char* const line_ends[] = {"\n", "\r\n", "\r"};  // the last classic Mac OS's
  row += line_ends[(*random)() % 3];
  if (wild && (*random)() % 8 == 0) row += "\r\n";  // an empty line after it
  return row;
}

TEST(CsvRecords, RowsReadAtOnceGiveWhatTheUsualReadingGives) {
  const std::string full_header =
      "code,secname,firstname,patronymic,birth,school,fin,address,"
      "medal,speciality,deleted";
  struct Case {
    const char* name;
    std::string header;
    char delimiter;
    ValueReading reading;
  };
  ValueReading cut;
  cut.cut = true;
  ValueReading excel;
  excel.excel = true;
  ValueReading translit;
  translit.translit = true;
  translit.cut = true;
  std::string semicolons = full_header;
  std::replace(semicolons.begin(), semicolons.end(), ',', ';');
  const Case cases[] = {
      {"every column", full_header, ',', {}},
      {"every column, cut", full_header, ',', cut},
      {"some columns in another order", "speciality,code,address,medal,secname", ',', {}},
      {"semicolons, excel's guards", semicolons, ';', excel},
      {"look-alikes", full_header, ',', translit},
  };
  std::mt19937 random(21);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CsvColumn> columns;
    for (size_t at = 0; at <= c.header.size();) {
      const size_t end = std::min(c.header.find(c.delimiter, at), c.header.size());
      for (const CsvColumn& column : kCsvColumns) {
        if (column.name == c.header.substr(at, end - at)) columns.push_back(column);
      }
      at = end + 1;
    }
    for (int round = 0; round < 12; ++round) {
      std::string text = c.header + "\r\n";
      for (int r = 0; r < 200; ++r) text += RandomRow(&random, columns, c.delimiter);
      // Whole, and in pieces that end rows in the middle of the reader's bytes.
      for (const size_t piece : {text.size(), size_t{97}}) {
        const RowsRead usual = ReadRowsOf(text, c.delimiter, c.reading, false, piece);
        for (const Isa isa : IsasHere()) {
          const ScopedIsa active(isa);
          const RowsRead both = ReadRowsOf(text, c.delimiter, c.reading, true, piece);
          ASSERT_EQ(both.log, usual.log) << IsaName(isa) << ": " << text;
          EXPECT_EQ(both.replaced, usual.replaced);
        }
      }
    }
  }
}

TEST(CsvRecords, AnExportsRowsAreReadAtOnce) {
  // Rows of every shape an export gives, their texts across the blocks of 32 bytes every way.
  std::string text = std::string(kHeader) + ",deleted\r\n";
  std::vector<Applicant> records;
  for (int i = 0; i < 64; ++i) {
    const std::string pad(static_cast<size_t>(i % 16), 'x');
    const std::string sec_name = "Ёлкина" + pad.substr(0, i % 8);
    const std::string school = "Школа № " + std::to_string(i) + " г. Орёл";
    const std::string address = i % 3 == 0 ? "ул. Мира, " + pad : "пр. Ленина";
    Applicant a = MakeApplicant({.deleted = static_cast<uint8_t>(i % 2),
                                 .code = static_cast<uint16_t>(i * 1000),
                                 .sec_name = sec_name,
                                 .first_name = "Анна",
                                 .birth = 2007,
                                 .school = school,
                                 .address = address,
                                 .medal = 1,
                                 .speciality = "Физика"});
    records.push_back(a);
    AppendRecordRow(a, true, i % 2 == 1, &text);
  }
  for (const Isa isa : IsasHere()) {
    SCOPED_TRACE(IsaName(isa));
    const ScopedIsa active(isa);
    EXPECT_EQ(ReadRowsOf(text, ',', {}, true, text.size()).at_once, 64);
    std::vector<ImportError> errors;
    const std::vector<Applicant> back = RecordsFromCsv(text, false, &errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(back.size(), records.size());
    for (size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(std::memcmp(back[i].bytes, records[i].bytes, kApplicantSize), 0) << "record " << i;
    }
  }
}

}  // namespace

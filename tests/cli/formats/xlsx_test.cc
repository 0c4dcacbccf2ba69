// The .xlsx reading (cli/formats/xlsx_in.h) on small workbooks made here, as spreadsheets write
// them (shared and inline strings, rich text, cells and rows left out, numbers, dates and booleans)
// and as no spreadsheet would (damaged zips, hostile XML, parts outside the package, unpacked
// sizes past their limits).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/csv/csv.h"
#include "cli/formats/xlsx_in.h"
#include "tests/support/zip_parts.h"
#include "text/cp866.h"

namespace {

// What a reading of a whole workbook gave.
struct Reading {
  bool opened = false;
  // Filled when opened is false; the members after it then keep their initial values, except
  // input.
  std::string open_error;
  // What was read before the end or before a failure, so a damaged sheet still shows its good
  // rows.
  std::string csv;
  bool failed = false;
  std::string error;
  // The sheet's own row number, not a line of the CSV.
  int64_t error_row = 0;
  // Kept after the reading because the sheet's name and the row behind a CSV line are asked of it.
  XlsxInput input;
};

// Reads the workbook whose zip is bytes, a few bytes at a time.
Reading ReadWorkbook(const std::string& bytes, const XlsxLimits& limits = {}) {
  // Opening and reading can fail apart: a fault in the package, the workbook or the shared strings
  // shows here, one in the sheet's rows only when they are read.
  Reading r;
  r.opened = OpenXlsxBytes(bytes, limits, &r.input, &r.open_error);
  if (!r.opened) return r;
  // Seven bytes are fewer than most values and rows here take, so a value, an escape or a
  // character of several bytes is split between calls and the reader has to resume in the middle
  // of it.
  char piece[7];
  for (;;) {
    // A negative result is a failure, 0 is the end, and a positive one is the number of bytes put
    // into piece.
    const int64_t n = ReadXlsxCsv(&r.input, piece, sizeof(piece));
    if (n < 0) {
      r.failed = true;
      r.error = r.input.error;
      r.error_row = r.input.error_row;
      // A caller that asks again after a failure must not get an end of data, which would make a
      // damaged sheet look like a short one.
      EXPECT_EQ(ReadXlsxCsv(&r.input, piece, sizeof(piece)), -1) << "once failed, always";
      break;
    }
    if (n == 0) break;
    // The count is used because the piece has no terminator.
    r.csv.append(piece, static_cast<size_t>(n));
  }
  return r;
}

// Wraps the rows in a sheet and that in a workbook. An empty shared passes an empty part on, which
// stands for a workbook without shared strings.
Reading ReadSheet(const std::string& rows, const std::string& shared = "") {
  return ReadWorkbook(
      ZipOf(WorkbookParts(SheetXml(rows), shared.empty() ? "" : SharedStringsXml(shared))));
}

// A row of cells, each given as its reference, type (empty for none) and inner XML.
struct CellXml {
  // The reference is written as given and not checked, so a test can put cells out of order or
  // name one that no sheet has.
  std::string ref;
  std::string type;
  // Inner XML goes in without escaping, so a caller writes &amp; itself and may add a formula
  // beside the value.
  std::string inner;
};
// number goes into the row's r attribute alone; the references of the cells are not derived from
// it, and the two have to be kept in step by the caller.
std::string Row(int number, const std::vector<CellXml>& cells) {
  std::string xml = "<row r=\"" + std::to_string(number) + "\">";
  for (const CellXml& c : cells) {
    xml += "<c r=\"" + c.ref + "\"" + (c.type.empty() ? "" : " t=\"" + c.type + "\"") + ">" +
           c.inner + "</c>";
  }
  return xml + "</row>";
}
// The stored value of a cell; for type s it is the index of a shared string, counted from 0.
std::string V(const std::string& value) { return "<v>" + value + "</v>"; }
// The text of an inlineStr cell, which stands in the cell itself and needs no shared strings.
std::string Inline(const std::string& text) { return "<is><t>" + text + "</t></is>"; }

TEST(XlsxReading, CellsGiveTheirValuesAsStored) {
  // shared is empty where no cell refers to a shared string, and csv is the whole output, line
  // ends included.
  struct Case {
    const char* what;
    std::string rows;
    std::string shared;
    std::string csv;
  };
  // Values are quoted and missing cells are not, which is how the two differ in the output. The
  // first row with a value sets the width: after a header of A to C, a row with just B2 gives
  // ,"2", while one that reaches E3 gives five fields. An escape is undone once: _x005F_ becomes
  // an underscore, and the x0041_ behind it stays as text instead of turning into A.
  const Case cases[] = {
      {"shared, inline and rich text; phonetic runs left out",
       Row(1, {{"A1", "s", V("0")}, {"B1", "inlineStr", Inline("Имя")}}) +
           Row(2, {{"A2", "s", V("1")}, {"B2", "s", V("0")}}),
       "<si><t>code</t></si>"
       "<si><r><t>Ива</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">нов </t></r>"
       "<rPh sb=\"0\" eb=\"1\"><t>イ</t></rPh><phoneticPr fontId=\"1\"/></si>",
       "\"code\",\"Имя\"\n\"Иванов \",\"code\"\n"},
      {"numbers: whole ones as their digits, others as stored",
       Row(1, {{"A1", "", V("9.0")},
               {"B1", "n", V("1E5")},
               {"C1", "", V("1.5")},
               {"D1", "", V("-0")},
               {"E1", "", V("12345678901234567890")},
               {"F1", "", V("0.1")},
               {"G1", "", V("45000")}}),
       "", "\"9\",\"100000\",\"1.5\",\"0\",\"12345678901234567890\",\"0.1\",\"45000\"\n"},
      {"booleans, errors, dates, formulas and their texts",
       Row(1, {{"A1", "b", V("1")},
               {"B1", "e", V("#N/A")},
               {"C1", "d", V("2024-09-01T00:00:00")},
               {"D1", "str", "<f>A1&amp;\"x\"</f>" + V("1x_x000D_")},
               {"E1", "", "<f>2+2</f>" + V("4")},
               {"F1", "", "<f>2+2</f>"}}),
       "", "\"1\",\"#N/A\",\"2024-09-01T00:00:00\",\"1x\r\",\"4\"\n"},
      {"escapes undone; a lone surrogate and a broken escape kept",
       Row(1, {{"A1", "inlineStr", Inline("a_x000D__x0001_b")},
               {"B1", "inlineStr", Inline("_x005F_x0041_")},
               {"C1", "inlineStr", Inline("_xD83D__xDE00_")},
               {"D1", "inlineStr", Inline("_xD83D_x")},
               {"E1", "inlineStr", Inline("_x00g1_ &amp; &#13; \"q\"")}}),
       "",
       "\"a\r\x01"
       "b\",\"_x0041_\",\"😀\",\"_xD83D_x\",\"_x00g1_ & \r \"\"q\"\"\"\n"},
      {"cells left out are empty; a row has the header's width, or its own past it",
       Row(1, {{"A1", "inlineStr", Inline("a")}, {"C1", "inlineStr", Inline("c")}}) +
           Row(2, {{"B2", "", V("2")}}) + Row(3, {{"E3", "", V("5")}}),
       "", "\"a\",,\"c\"\n,\"2\",\n,,,,\"5\"\n"},
      {"empty cells and rows without a value pass as nothing",
       Row(2, {{"A2", "inlineStr", Inline("h")}, {"B2", "s", V("0")}, {"C2", "s", ""}}) +
           "<row r=\"3\"/>" + Row(4, {{"A4", "inlineStr", "<is><t></t></is>"}, {"B4", "", ""}}) +
           Row(5, {{"A5", "", V("1")}}),
       "<si><t/></si>", "\"h\"\n\"1\"\n"},
      {"references left out: the next row and column",
       "<row><c t=\"inlineStr\"><is><t>a</t></is></c><c><v>2</v></c></row>"
       "<row><c r=\"B2\"><v>3</v></c><c><v>4</v></c></row>",
       "", "\"a\",\"2\"\n,\"3\",\"4\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case without shared strings passes an empty text, and ReadSheet then makes the workbook
    // without them.
    const Reading r = ReadSheet(c.rows, c.shared);
    ASSERT_TRUE(r.opened) << r.open_error;
    // The failure is checked apart from the CSV, since a sheet that broke after its last row would
    // give the right text all the same.
    EXPECT_FALSE(r.failed) << r.error;
    EXPECT_EQ(r.csv, c.csv);
  }
}

// text, UTF-8 of the Basic Multilingual Plane, in UTF-16LE; a byte order mark as U+FEFF.
std::string Utf16Le(std::string_view text) {
  std::string out;
  // The loop has no step of its own because NextUtf8 moves i past the character it read.
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    EXPECT_TRUE(cp866::NextUtf8(text, &i, &c));
    // The low byte goes first, and a character makes one unit of two bytes. One beyond U+FFFF
    // would need a surrogate pair and would lose its upper bits here.
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

TEST(XlsxReading, TheSheetsPrefixesAndPartsAreFoundAsThePackageNamesThem) {
  // A prefix on every element, the parts elsewhere and named in another case, an absolute
  // target, the first of two sheets, parts in other encodings than UTF-8.
  const std::string main = std::string("xmlns:x=\"") + kSheetNamespace + "\"";
  // The relationship types share this beginning and differ in their last word, such as worksheet
  // or sharedStrings.
  const std::string type = std::string(kRelationshipsNamespace) + "/";
  const std::string rels = "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"";
  // The path to the right sheet: the package names /Book/Main.xml, found as book/main.xml; its
  // first sheet has the id s2, whose target ./sheets/../sheets/two.xml is taken from the folder
  // book and leads to book/sheets/two.xml. A reader that went by the order of the relationships or
  // by the sheet's file name would land in one.xml and give "wrong".
  const std::vector<ZipPart> parts = {
      {"_rels/.rels", "<Relationships " + rels + "><Relationship Id=\"a\" Type=\"" + type +
                          "officeDocument\" Target=\"/Book/Main.xml\"/></Relationships>"},
      {"book/main.xml", "<x:workbook " + main + " xmlns:rel=\"" + kRelationshipsNamespace +
                            "\"><x:sheets><x:sheet name=\"Первый\" rel:id=\"s2\"/>"
                            "<x:sheet name=\"Second\" rel:id=\"s1\"/></x:sheets></x:workbook>"},
      {"book/_rels/main.xml.rels",
       "<Relationships " + rels + "><Relationship Id=\"s1\" Type=\"" + type +
           "worksheet\" Target=\"sheets/one.xml\"/><Relationship Id=\"s2\" Type=\"" + type +
           "worksheet\" Target=\"./sheets/../sheets/two.xml\"/><Relationship Id=\"t\" Type=\"" +
           type + "sharedStrings\" Target=\"/texts.xml\"/></Relationships>"},
      {"book/sheets/one.xml", SheetXml(Row(1, {{"A1", "inlineStr", Inline("wrong")}}))},
      // In UTF-16, which its byte order mark says, and in Latin-1, which its declaration says.
      {"book/sheets/two.xml",
       Utf16Le("\xEF\xBB\xBF<x:worksheet " + main +
               "><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c><x:c "
               "r=\"B1\" t=\"inlineStr\"><x:is><x:t>верно</x:t></x:is></x:c></x:row>"
               "</x:sheetData></x:worksheet>")},
      {"texts.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><x:sst " + main +
                        "><x:si><x:t>caf\xE9</x:t></x:si></x:sst>"},
  };
  const Reading r = ReadWorkbook(ZipOf(parts));
  ASSERT_TRUE(r.opened) << r.open_error;
  // The name is that of the first sheet in the workbook's list, although its id is s2.
  EXPECT_EQ(XlsxSheetName(r.input), "Первый");
  // The byte E9 of the Latin-1 part comes out as the UTF-8 é, and the UTF-16 sheet gives its text
  // in UTF-8 too, so the CSV has one encoding whatever the parts have.
  EXPECT_EQ(r.csv, "\"café\",\"верно\"\n");
}

TEST(XlsxReading, TheCsvsLinesNameTheSheetsRows) {
  // Rows passed over, and line breaks inside values (LF, CR LF, a CR alone, as escapes too),
  // move the CSV reader's lines away from the sheet's rows; each row is named by its own.
  const Reading r = ReadSheet(Row(2, {{"A2", "inlineStr", Inline("h")}}) +
                              Row(3, {{"A3", "inlineStr", Inline("one\ntwo_x000D_\nthree")}}) +
                              Row(7, {{"A7", "inlineStr", Inline("a_x000D_b_x000D_")}}) +
                              Row(8, {{"A8", "", V("8")}}) + Row(1000, {{"A1000", "", V("1000")}}));
  ASSERT_TRUE(r.opened) << r.open_error;
  // The rows 1, 4 to 6 and 9 to 999 leave no empty lines in the CSV, while the breaks inside
  // values stay as they were: the second record alone covers three lines.
  EXPECT_EQ(r.csv, "\"h\"\n\"one\ntwo\r\nthree\"\n\"a\rb\r\"\n\"8\"\n\"1000\"\n");
  std::vector<ParsedCsvRow> rows;
  CsvError error;
  // The lines come from the real CSV reader, because the mapping has to agree with how that reader
  // counts the breaks inside quotes.
  ASSERT_TRUE(ParseCsv(r.csv, &rows, &error)) << error.reason;
  std::vector<int64_t> named;
  // The row's line in the CSV is turned back into the sheet's row, so the fifth record is named
  // 1000 and not 5.
  for (const ParsedCsvRow& row : rows) named.push_back(SheetRowOfLine(r.input, row.line));
  EXPECT_EQ(named, (std::vector<int64_t>{2, 3, 7, 8, 1000}));
}

TEST(XlsxReading, LongValuesAndRowsAreCutPastTheirLimits) {
  // Limits small enough to be passed by short texts; the other limits keep their defaults.
  XlsxLimits limits;
  limits.max_cell_bytes = 4;
  limits.max_row_bytes = 10;
  // The second string is written with four escapes and a letter, far more than 4 bytes in the XML
  // but ABCDZ once undone. It comes out whole, which shows that the limit counts the value and not
  // its written form.
  const std::string shared =
      "<si><t>abcdefgh</t></si><si><t>_x0041__x0042__x0043__x0044_Z</t></si>";
  // The values are cut to five bytes: abcde and ABCDZ make 10, which is not yet past the row's
  // limit, so C1 is still taken and brings the sum to 15. D1 and E1 are then left out. The second
  // row starts from nothing again and is filled up to the three columns of the first.
  const Reading r =
      ReadWorkbook(ZipOf(WorkbookParts(SheetXml(Row(1, {{"A1", "s", V("0")},
                                                        {"B1", "s", V("1")},
                                                        {"C1", "inlineStr", Inline("123456")},
                                                        {"D1", "", V("1")},
                                                        {"E1", "", V("2")}}) +
                                                Row(2, {{"A2", "inlineStr", Inline("ok")}})),
                                       SharedStringsXml(shared))),
                   limits);
  ASSERT_TRUE(r.opened) << r.open_error;
  // Each value keeps one byte past its limit; the row keeps its cells until its values pass 10
  // bytes, and the cells after that are left out.
  EXPECT_EQ(r.csv, "\"abcde\",\"ABCDZ\",\"12345\"\n\"ok\",,\n");
}

// A workbook's parts with one of them replaced or added.
std::vector<ZipPart> With(std::vector<ZipPart> parts, const ZipPart& part) {
  // The parts come by value, so the caller's workbook stays as it was for the next case. A part of
  // the same name keeps its place and gets new bytes.
  for (ZipPart& p : parts) {
    if (p.name == part.name) {
      p.bytes = part.bytes;
      return parts;
    }
  }
  // No part has that name, so it is added at the end; a second member of the same name would leave
  // open which one is read.
  parts.push_back(part);
  return parts;
}

// A name that is not there removes nothing, and the workbook would then open, which the tests that
// use this would show as a failure.
std::vector<ZipPart> Without(std::vector<ZipPart> parts, const std::string& name) {
  std::erase_if(parts, [&name](const ZipPart& p) { return p.name == name; });
  return parts;
}

TEST(XlsxReading, WhatIsNoWorkbookIsSaidSoWhenItIsOpened) {
  // The base of the cases that change one part; it opens as it is, which the last check of this
  // test proves.
  const std::vector<ZipPart> good = WorkbookParts(SheetXml(Row(1, {{"A1", "", V("1")}})));
  // The entities would grow to 800 letters: ten in a, ten times a in b, eight times b in c. The
  // expected message speaks of the DOCTYPE, so the part is refused for the declaration and not for
  // the size of its result.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
      "<workbook><sheets><sheet name=\"&c;\"/></sheets></workbook>";
  // The target is an entity that names a file outside the zip. It too must end at the DOCTYPE,
  // before the entity is looked up.
  const std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
      "<Relationships><Relationship Id=\"r\" Type=\"x/officeDocument\" Target=\"&e;\"/>"
      "</Relationships>";
  const std::string type = std::string(kRelationshipsNamespace) + "/";
  // Makes the workbook's relationships with a single entry. The id rId1 is the one by which the
  // sheet is looked up, so a case changes just where it leads or what kind of part it is.
  auto rels_to = [&type](const std::string& target, const std::string& kind) {
    return "<Relationships><Relationship Id=\"rId1\" Type=\"" + type + kind + "\" Target=\"" +
           target + "\"/></Relationships>";
  };
  // error is a piece of the expected message and not the whole, because some messages go on with a
  // detail from the zip library.
  struct Case {
    const char* what;
    std::string zip;
    std::string error;
  };
  // The cases go from the outside in: the zip, the package, the workbook, its sheet, the shared
  // strings. The target ../../etc/passwd climbs from the folder xl past the root of the package
  // and so names no part. The OpenDocument file is stored without compression, as that format
  // keeps its mimetype entry.
  const Case cases[] = {
      {"no zip", std::string("PK\x03\x04", 4) + std::string(100, 'x'), "a damaged zip file: "},
      {"a zip of other files", ZipOf({{"a.txt", "text"}}),
       "a zip file, but not an .xlsx workbook: it names no office document"},
      {"an OpenDocument spreadsheet",
       ZipOf({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
              {"content.xml", "<x/>"}},
             /*store=*/true),
       "an OpenDocument file (\"application/vnd.oasis.opendocument.spreadsheet\"), not an "
       ".xlsx workbook: save it as .xlsx or as CSV"},
      {"its workbook left out", ZipOf(Without(good, "xl/workbook.xml")),
       "not an .xlsx workbook: \"xl/workbook.xml\", which it names, is not in it"},
      {"a workbook of no sheet",
       ZipOf(With(good, {"xl/workbook.xml", "<workbook><sheets/></workbook>"})),
       "not an .xlsx workbook: \"xl/workbook.xml\" names no sheet"},
      {"its sheet left out", ZipOf(Without(good, "xl/worksheets/sheet1.xml")),
       "its first sheet, \"xl/worksheets/sheet1.xml\", is not in it"},
      {"a sheet outside the package",
       ZipOf(With(good, {"xl/_rels/workbook.xml.rels", rels_to("../../etc/passwd", "worksheet")})),
       "the workbook does not say where its first sheet, \"Sheet1\", is"},
      {"an external sheet",
       ZipOf(With(good, {"xl/_rels/workbook.xml.rels",
                         "<Relationships><Relationship Id=\"rId1\" Type=\"" + type +
                             "worksheet\" Target=\"file:///etc/passwd\" TargetMode=\"External\"/>"
                             "</Relationships>"})),
       "the workbook does not say where its first sheet"},
      {"a chart first",
       ZipOf(With(good,
                  {"xl/_rels/workbook.xml.rels", rels_to("worksheets/sheet1.xml", "chartsheet")})),
       "the workbook's first sheet, \"Sheet1\", is not a sheet of cells (a chart?)"},
      {"entities that laugh", ZipOf(With(good, {"xl/workbook.xml", laughs})),
       "\"xl/workbook.xml\" holds a DOCTYPE, which no part of a workbook has"},
      {"an entity from outside", ZipOf(With(good, {"_rels/.rels", external})),
       "\"_rels/.rels\" holds a DOCTYPE, which no part of a workbook has"},
      {"shared strings that are not XML",
       ZipOf(With(With(good, {"xl/_rels/workbook.xml.rels",
                              "<Relationships><Relationship Id=\"rId1\" Type=\"" + type +
                                  "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                  "<Relationship Id=\"rId2\" Type=\"" +
                                  type +
                                  "sharedStrings\" Target=\"sharedStrings.xml\"/>"
                                  "</Relationships>"}),
                  {"xl/sharedStrings.xml", "<sst><si><t>a</si></sst>"})),
       "\"xl/sharedStrings.xml\" is not well-formed XML at its line 1, column 15 (mismatched "
       "tag)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty zip would fail to open for a reason that has nothing to do with the case.
    ASSERT_FALSE(c.zip.empty());
    const Reading r = ReadWorkbook(c.zip);
    EXPECT_FALSE(r.opened);
    EXPECT_NE(r.open_error.find(c.error), std::string::npos) << r.open_error;
  }
  // Without this check a fault in the base workbook could make the cases fail to open for the
  // wrong reason.
  EXPECT_TRUE(ReadWorkbook(ZipOf(good)).opened) << "the workbook all the cases above change";
}

TEST(XlsxReading, ASheetDamagedPartWayGivesItsRowsBeforeAndSaysWhere) {
  struct Case {
    const char* what;
    std::string rows;
    std::string error;
    int64_t row;
  };
  // Two good rows come before each fault, so it can be seen that they are delivered and that the
  // broken row adds nothing.
  const std::string good = Row(1, {{"A1", "", V("1")}}) + Row(2, {{"A2", "", V("2")}});
  // The row reported is the one being read. A fault in a cell of row 3 gives 3, but where the
  // row's own number is refused, as with 1 after 2 or with 1048577, that row was not begun and the
  // last good one, 2, is named. XFE is the column right after XFD, the last that a sheet has.
  const Case cases[] = {
      {"XML broken in a row", good + "<row r=\"3\"><c r=\"A3\"><v>3</c></row>",
       "\"xl/worksheets/sheet1.xml\" is not well-formed XML at its line 1, column", 3},
      {"a shared string the workbook lacks", good + Row(3, {{"A3", "s", V("0")}}),
       "names in cell A3 shared string \"0\", but the workbook has 0", 3},
      {"a row before the last", good + Row(1, {{"A1", "", V("1")}}), "has row 1 after row 2", 2},
      {"a row past the last", good + "<row r=\"1048577\"/>",
       "names a row \"1048577\", which no sheet has (1 to 1048576)", 2},
      {"a cell before the last", good + Row(3, {{"B3", "", V("1")}, {"A3", "", V("1")}}),
       "has cell A3 after cell B3", 3},
      {"a cell reference that is none", good + Row(3, {{"3A", "", V("1")}}),
       "names a cell \"3A\", which no sheet has", 3},
      {"a cell past XFD", good + Row(3, {{"XFE3", "", V("1")}}),
       "names a cell \"XFE3\", which no sheet has", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reading r = ReadSheet(c.rows);
    // The workbook opens in spite of the damage, since the sheet's rows are parsed only as the CSV
    // is asked for.
    ASSERT_TRUE(r.opened) << r.open_error;
    EXPECT_TRUE(r.failed);
    // Nothing of the broken row may show, not even cells that stood before the fault, or an import
    // would take half a record.
    EXPECT_EQ(r.csv, "\"1\"\n\"2\"\n");
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    EXPECT_EQ(r.error_row, c.row);
  }
  // A DOCTYPE in the sheet itself, with entities that would grow to a gigabyte.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a0 \"aaaaaaaaaa\">";
  // Each entity names the one before it ten times, so each is ten times as long as the last while
  // the XML itself stays small.
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&a" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs +=
      "]><worksheet><sheetData><row><c t=\"inlineStr\"><is><t>&a9;</t></is></c></row>"
      "</sheetData></worksheet>";
  // The text is the whole sheet part, with a DOCTYPE of its own, and is therefore not wrapped by
  // SheetXml.
  const Reading r = ReadWorkbook(ZipOf(WorkbookParts(laughs)));
  ASSERT_TRUE(r.opened) << r.open_error;
  EXPECT_TRUE(r.failed);
  // The refusal comes before the first row, so no byte of the expanded text reaches the output.
  EXPECT_EQ(r.csv, "");
  EXPECT_EQ(r.error,
            "\"xl/worksheets/sheet1.xml\" holds a DOCTYPE, which no part of a workbook has");
}

// The offset of the local header of the member named name: its name, the first time it stands
// in the zip, follows the 30 bytes of the header.
size_t LocalHeaderOf(const std::string& zip, const std::string& name) {
  // The name must belong to a member and must not stand in the bytes before its header, such as
  // the stored contents of another member; the callers check the signature at the offset for this
  // reason.
  return zip.find(name) - 30;
}

// zip with the size that its member name says it unpacks to set to size, in its local header
// and in the central directory.
std::string WithUnpackedSize(std::string zip, const std::string& name, uint32_t size) {
  // The name stands twice in the zip, first after its local header and last in the central
  // directory at the end, so find and rfind tell the two apart.
  const size_t local = LocalHeaderOf(zip, name);
  const size_t central = zip.rfind(name) - 46;  // a central header is 46 bytes before its name
  // The signatures prove that both offsets hit a header before bytes are overwritten there.
  EXPECT_EQ(zip.compare(local, 4, "PK\x03\x04"), 0);
  EXPECT_EQ(zip.compare(central, 4, "PK\x01\x02"), 0);
  // Zip headers hold their numbers with the lowest byte first: 1000 is 03E8 and is written as E8
  // 03 00 00.
  const char bytes[4] = {static_cast<char>(size), static_cast<char>(size >> 8),
                         static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
  // The field is at 22 in a local header and at 24 in a central one. Both are changed, because a
  // zip whose two headers disagree is refused at opening and the reading under test would not be
  // reached.
  zip.replace(local + 22, 4, bytes, 4);
  zip.replace(central + 24, 4, bytes, 4);
  return zip;
}

TEST(XlsxReading, APartIsUnpackedOnlyWithinItsLimitAndTheSizeItsZipGives) {
  // A sheet that deflates to a few kilobytes and unpacks to 3 MiB, a zip bomb at a small scale:
  // refused before anything is unpacked, by the size its zip gives.
  const std::string rows = Row(1, {{"A1", "", V("1")}}) + std::string(3 << 20, ' ');
  const std::string bomb = ZipOf(WorkbookParts(SheetXml(rows)));
  // Shows that the zip itself is small, so a limit on its own size would not have stopped the
  // sheet.
  ASSERT_LT(bomb.size(), size_t{64} << 10);
  XlsxLimits limits;
  // 1 MiB, below the 3 MiB that the blanks of the sheet take.
  limits.max_sheet_bytes = int64_t{1} << 20;
  Reading r = ReadWorkbook(bomb, limits);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.open_error,
            "\"xl/worksheets/sheet1.xml\" unpacks to more than 1 MiB, more than a workbook of "
            "applicants holds");
  // With 4 MiB the same bytes pass, so the refusal above came from the limit and not from the
  // workbook.
  limits.max_sheet_bytes = int64_t{4} << 20;
  r = ReadWorkbook(bomb, limits);
  EXPECT_TRUE(r.opened && !r.failed) << "the same sheet within a larger limit";

  // One whose zip says it unpacks to a thousand bytes ends there.
  const std::string name = "xl/worksheets/sheet1.xml";
  // The size of 1000 passes the limit, so the workbook opens; the fault shows when the unpacking
  // brings more than that.
  r = ReadWorkbook(WithUnpackedSize(bomb, name, 1000));
  ASSERT_TRUE(r.opened) << r.open_error;
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error,
            "\"xl/worksheets/sheet1.xml\" cannot be unpacked: it unpacks to more bytes than the "
            "zip says (1000)");
  // And one that unpacks to fewer bytes than its zip says is damaged too.
  const std::string sheet = SheetXml(Row(1, {{"A1", "", V("1")}}));
  // One byte more than the sheet has is enough: its XML is complete, but the size that the zip
  // gives is not reached.
  r = ReadWorkbook(WithUnpackedSize(ZipOf(WorkbookParts(sheet)), name, sheet.size() + 1));
  ASSERT_TRUE(r.opened) << r.open_error;
  EXPECT_TRUE(r.failed);
  EXPECT_EQ(r.error,
            "\"xl/worksheets/sheet1.xml\" cannot be unpacked: it unpacks to fewer bytes than the "
            "zip says (" +
                std::to_string(sheet.size() + 1) + ")");

  // Shared strings and the other parts have limits of their own.
  limits = {};
  // The limits differ from each other, so the number in a message tells which of them was applied.
  limits.max_strings_bytes = 1000;
  limits.max_part_bytes = 2000;
  const std::string shared = SharedStringsXml("<si><t>" + std::string(2000, 'a') + "</t></si>");
  // The string of 2000 letters passes the limit of 1000. It is found when the workbook is opened,
  // not when the cell is read.
  r = ReadWorkbook(ZipOf(WorkbookParts(SheetXml(Row(1, {{"A1", "s", V("0")}})), shared)), limits);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.open_error,
            "\"xl/sharedStrings.xml\" unpacks to more than 1000 bytes, more than a workbook of "
            "applicants holds");
  std::vector<ZipPart> parts = WorkbookParts(SheetXml(""));
  // The second part is xl/workbook.xml, as the message below names it. Blanks before <sheets>
  // leave it well-formed, so its size is the sole cause of the refusal.
  parts[1].bytes.insert(parts[1].bytes.find("<sheets>"), std::string(2000, ' '));
  r = ReadWorkbook(ZipOf(parts), limits);
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.open_error,
            "\"xl/workbook.xml\" unpacks to more than 2000 bytes, more than a workbook of "
            "applicants holds");
}

TEST(XlsxReading, AZipWhoseSizesOrCheckSumsLieIsDamaged) {
  const std::string sheet = SheetXml(Row(1, {{"A1", "inlineStr", Inline("check sum")}}));
  // Stored and not deflated, so the sheet's text can be found and changed in the zip's bytes.
  const std::string stored = ZipOf(WorkbookParts(sheet), /*store=*/true);
  ASSERT_FALSE(stored.empty());
  const std::string name = "xl/worksheets/sheet1.xml";
  // A byte of the stored sheet changed: its check sum no longer fits.
  std::string changed = stored;
  // One letter for another keeps the length, so the sizes still fit and the check sum alone gives
  // the change away.
  changed[changed.find("check sum")] = 'C';
  Reading r = ReadWorkbook(changed);
  // The check sum covers the whole part and can be compared only at its end, so the workbook opens
  // and the reading fails.
  ASSERT_TRUE(r.opened) << r.open_error;
  EXPECT_TRUE(r.failed);
  EXPECT_NE(r.error.find("\"xl/worksheets/sheet1.xml\" cannot be unpacked: CRC error"),
            std::string::npos)
      << r.error;

  // The sheet's sizes in its local header made larger than in the central directory.
  std::string sizes = stored;
  // The offset is taken from the untouched local header; the central directory is left as it is,
  // which makes the two disagree.
  const size_t header = LocalHeaderOf(sizes, name);
  ASSERT_EQ(sizes.compare(header, 4, "PK\x03\x04"), 0);
  // Both sizes grow by one, as those of a stored member have to be equal; the change is in the
  // lowest byte of each.
  sizes[header + 18] = static_cast<char>(sizes[header + 18] + 1);  // compressed size
  sizes[header + 22] = static_cast<char>(sizes[header + 22] + 1);  // uncompressed size
  r = ReadWorkbook(sizes);
  // Unlike the wrong check sum, this is found at opening, when the headers are compared.
  EXPECT_FALSE(r.opened);
  EXPECT_EQ(r.open_error, "a damaged zip file: Zip archive inconsistent");

  // A zip cut short.
  r = ReadWorkbook(stored.substr(0, stored.size() / 2));
  // The central directory stands at the end of a zip, so half of the file lacks it and no member
  // can be found.
  EXPECT_FALSE(r.opened);
  EXPECT_NE(r.open_error.find("a damaged zip file: "), std::string::npos) << r.open_error;
}

}  // namespace

// find: the records that hold a text in any of their texts, or that a selection matches, each
// with its position in the file (counted from 1, as check shows it, and as edit and undelete
// take it). The text is sought with letter case and the dots of Ё taken no heed of, in this
// search only; --select narrows as the menu's selection does.
//
// The table is for a person: every control byte of a stored text shows as its glyph, whether it
// goes to a terminal or not. On a terminal (or with --width) it fits the screen's width: its texts
// are cut, or on a screen narrower than 80 columns each record is a block of lines. --csv and
// --json write what export --positions writes, the control bytes as glyphs only on a terminal (a
// CSV field quoted as through a pipe, for its bytes).
//
// As grep, find ends with exit code 1 when it finds nothing.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/commands/reading.h"
#include "cli/csv/csv_records.h"
#include "cli/formats/export_formats.h"
#include "cli/formats/text_table.h"
#include "cli/language/language.h"
#include "data/record/applicant.h"
#include "data/table/table.h"
#include "file/file.h"
#include "file/io_status.h"
#include "text/cp866.h"
#include "text/text.h"

namespace {

constexpr TextField kTexts[] = {SecName, FirstName, Patronymic, School, Address, Speciality};

// The table's columns: the position, the record's fields, and with --all whether it is deleted.
const std::vector<std::string_view> kColumnNames = {
    "position", "code", "secname", "firstname", "patronymic", "birth",
    "school",   "fin",  "address", "medal",     "speciality", "deleted"};
const std::vector<bool> kRightAligned = {true,  true, false, false, false, true,
                                         false, true, false, false, false, false};
// The texts, which a narrow screen cuts; the numbers and the flags are always whole.
const std::vector<bool> kMayCut = {false, false, true, true,  true, false,
                                   true,  false, true, false, true, false};
constexpr size_t kDeletedColumnAt = 11;
// Below this many columns a record is shown as a block of lines rather than as a line.
constexpr size_t kNarrowestTable = 80;

// What FoldForSearch makes of every byte, so that a field is folded on the stack, not into a new
// string for each record.
std::array<char, 256> FoldOfEveryByte() {
  std::string bytes(256, '\0');
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  const std::string folded = FoldForSearch(bytes);
  std::array<char, 256> table;
  for (int b = 0; b < 256; ++b) table[b] = folded[b];
  return table;
}

bool HoldsText(const Applicant& record, std::string_view folded_text) {
  static const std::array<char, 256> kFold = FoldOfEveryByte();
  for (const TextField& field : kTexts) {
    const std::string_view text = GetText(record, field);
    char folded[32];
    static_assert(sizeof(folded) >= 25, "the longest text field");
    for (size_t i = 0; i < text.size(); ++i) folded[i] = kFold[static_cast<uint8_t>(text[i])];
    if (std::string_view(folded, text.size()).find(folded_text) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// The cells of a record's line, CP866, the words in the user's language. A line says deleted or
// nothing in its last column; a block, whose lines a reader meets one at a time, says yes or no.
std::vector<std::string> Cells(const Applicant& record, uint32_t position, bool all, bool deleted,
                               bool block = false) {
  // TRANSLATORS: the cells of find's table under medal, and under deleted with --all.
  static const std::string kYes = cp866::FromUtf8(TrC("cell", "yes"));
  static const std::string kNo = cp866::FromUtf8(TrC("cell", "no"));
  static const std::string kDeleted = cp866::FromUtf8(TrC("cell", "deleted"));
  std::vector<std::string> cells = {std::to_string(position + 1),
                                    std::to_string(GetNumber(record, Code)),
                                    std::string(GetText(record, SecName)),
                                    std::string(GetText(record, FirstName)),
                                    std::string(GetText(record, Patronymic)),
                                    std::to_string(GetNumber(record, Birth)),
                                    std::string(GetText(record, School)),
                                    std::to_string(GetNumber(record, Fin)),
                                    std::string(GetText(record, Address)),
                                    GetFlag(record, Medal) != 0 ? kYes : kNo,
                                    std::string(GetText(record, Speciality))};
  if (all) cells.push_back(block ? (deleted ? kYes : kNo) : deleted ? kDeleted : "");
  return cells;
}

// The columns the table is to fit: --width's, else the terminal's when the output is one; 0 for
// no limit.
size_t TableColumns(const Invocation& invocation, const File& out) {
  if (invocation.width >= 0) return static_cast<size_t>(invocation.width);
  return FileIsTerminal(out) ? static_cast<size_t>(TerminalColumns(out)) : 0;
}

std::string Found(int64_t n) {
  return n == 0 ? Tr("no record found") : TrN("%lld record found", "%lld records found", n, n);
}

}  // namespace

int RunFind(const Invocation& invocation) {
  std::string text;
  std::string error;
  if (!Cp866FromUtf8(invocation.text, &text, &error)) {
    return Fail(Tr("the text sought: %s", error));
  }
  const std::string folded = FoldForSearch(text);

  LoadedTableGuard guard;
  if (int code = LoadForReading(invocation); code != 0) return code;
  std::vector<uint8_t> deleted;
  if (invocation.all) deleted = TakeDeletedBytes();
  if (invocation.select.given) SelectLoaded(invocation.select);
  // What is shown: live (or, with --all, any) records that the selection kept and that hold the
  // text.
  std::vector<uint32_t> shown;
  ForEachShownRecord(Table, [&](const Applicant& record, uint32_t position) {
    if (folded.empty() || HoldsText(record, folded)) shown.push_back(position);
  });
  const auto deleted_at = [&](uint32_t i) { return invocation.all && deleted[i] != 0; };

  File out;
  if (int code = CreateOutput(invocation, &out); code != 0) return code;
  const bool terminal = FileIsTerminal(out);
  if (invocation.csv || invocation.format == ExportFormat::kJson) {
    ExportWriter writer = MakeExportWriter(invocation);
    writer.format = invocation.csv ? ExportFormat::kCsv : ExportFormat::kJson;
    writer.delimiter = ',';
    writer.with_position = true;
    // CSV is quoted by its stored bytes, as through a pipe, and shown with glyphs after that.
    const bool csv_on_terminal = terminal && invocation.csv;
    writer.glyphs = terminal && !invocation.csv;
    WriteText(&out, ExportHead(writer));
    std::string row;
    for (uint32_t i : shown) {
      row.clear();
      AppendExportRow(&writer, Table.Records[i], i, deleted_at(i), &row);
      WriteText(&out, csv_on_terminal ? TerminalText(row, /*row=*/true) : row);
    }
  } else {
    std::vector<std::string> headings;
    headings.reserve(kColumnNames.size());
    for (std::string_view column : kColumnNames) headings.push_back(ColumnHeading(column));
    if (!invocation.all) headings.resize(kDeletedColumnAt);
    const std::vector<std::string_view> names(headings.begin(), headings.end());
    TextTable table = MakeTextTable(names, kRightAligned);
    for (uint32_t i : shown)
      FitCells(Cells(Table.Records[i], i, invocation.all, deleted_at(i)), &table);
    const size_t columns = TableColumns(invocation, out);
    const bool blocks =
        columns != 0 && (columns < kNarrowestTable || !NarrowTable(columns, kMayCut, &table));
    std::string lines;
    if (!shown.empty() && !blocks) AppendTableHeading(table, names, &lines);
    WriteText(&out, ForPeople(lines));
    for (uint32_t i : shown) {
      lines.clear();
      if (blocks) {
        AppendTableBlock(names, Cells(Table.Records[i], i, invocation.all, deleted_at(i), true),
                         columns, &lines);
      } else {
        AppendTableLine(table, Cells(Table.Records[i], i, invocation.all, deleted_at(i)), &lines);
      }
      MakeForPeople(&lines);
      WriteText(&out, lines);
    }
    if (!invocation.quiet) {
      WriteText(&out, ForPeople(Found(static_cast<int64_t>(shown.size())) + "\n"));
    }
  }
  const int code = Finish(invocation, &out);
  return code == 0 && shown.empty() ? 1 : code;
}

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
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/commands/reading.h"
#include "cli/csv/csv_records.h"
#include "cli/formats/export_formats.h"
#include "cli/formats/text_table.h"
#include "cli/language/language.h"
#include "data/record/applicant.h"
#include "data/record/text_search.h"
#include "data/table/table.h"
#include "file/file.h"
#include "file/io_status.h"
#include "text/cp866.h"
#include "text/text.h"

namespace {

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

std::string FoundLine(int64_t n) {
  return n == 0 ? Tr("no record found") : TrN("%lld record found", "%lld records found", n, n);
}

}  // namespace

namespace {

// The records found, in file order: kept from the first pass while they fit
// reading_way.find_kept_bytes, or else marked in it and read again; or those of the loaded
// table.
struct Found {
  const Invocation* invocation = nullptr;
  int64_t count = 0;
  bool all = false;
  // Read in blocks:
  PickedRecords picked;
  bool kept_whole = true;
  // In pieces of a fixed size, so that no growing copy of them ever stands beside them.
  static constexpr size_t kPiece = 1024;
  struct KeptPiece {
    Applicant records[kPiece];
    int64_t at[kPiece];
  };
  std::vector<std::unique_ptr<KeptPiece>> kept;
  // Loaded: the positions in the table, and its Deleted bytes as they were.
  bool loaded = false;
  std::vector<uint32_t> shown;
  std::vector<uint8_t> deleted;
};

// Calls visit(record, position, deleted) for each record found, in file order; deleted is its
// state when it was found. False when the file could not be read again, which it has said.
template <typename Visit>
bool ForEachFound(Found* found, Visit visit) {
  if (found->loaded) {
    for (uint32_t i : found->shown) {
      visit(Table.Records[i], int64_t{i}, found->all && found->deleted[i] != 0);
    }
    return true;
  }
  if (found->kept_whole) {
    for (int64_t k = 0; k < found->count; ++k) {
      const Found::KeptPiece& piece = *found->kept[static_cast<size_t>(k) / Found::kPiece];
      const size_t in = static_cast<size_t>(k) % Found::kPiece;
      visit(piece.records[in], piece.at[in],
            found->all && found->picked.deleted.Marked(piece.at[in]));
    }
    return true;
  }
  return ForEachPicked(*found->invocation, &found->picked, visit);
}

// Finds the records through the loaded table. Returns 0, or the exit code of what it has said.
int FindLoaded(const Invocation& invocation, const TextSought& sought, Found* found) {
  if (int code = LoadForReading(invocation); code != 0) return code;
  found->loaded = true;
  if (invocation.all) found->deleted = TakeDeletedBytes();
  if (invocation.select.given) SelectLoaded(invocation.select);
  ForEachShownRecord(Table, [&](const Applicant& record, uint32_t position) {
    if (HoldsText(sought, record)) found->shown.push_back(position);
  });
  found->count = static_cast<int64_t>(found->shown.size());
  return 0;
}

// Finds the records by one pass over the data file. Returns 0, or the exit code of what it has
// said.
int FindInBlocks(const Invocation& invocation, const TextSought& sought, Found* found) {
  const RecordSelection selection = SelectionOf(invocation.select);
  const bool select = invocation.select.given;
  const bool all = invocation.all;
  PickedRecords& picked = found->picked;
  std::vector<int64_t> holding;
  const auto keep = [found](const Applicant& record, int64_t position) {
    const auto in = static_cast<size_t>(found->count++) % Found::kPiece;
    if (!found->kept_whole) return;
    if (found->count * kApplicantSize > reading_way.find_kept_bytes) {
      found->kept_whole = false;
      found->kept.clear();
      found->kept.shrink_to_fit();
      return;
    }
    if (in == 0) found->kept.push_back(std::make_unique_for_overwrite<Found::KeptPiece>());
    found->kept.back()->records[in] = record;
    found->kept.back()->at[in] = position;
  };
  const auto look = [&](const Applicant* records, int64_t first, int64_t count) {
    if (first == 0) {
      picked.shown.Reset(picked.blocks.records);
      if (all) picked.deleted.Reset(picked.blocks.records);
    }
    holding.clear();
    if (sought.folded.empty()) {
      for (int64_t k = 0; k < count; ++k) holding.push_back(k);
    } else {
      FindHolding(sought, records, count, &holding);
    }
    for (const int64_t k : holding) {
      const Applicant& record = records[k];
      const bool deleted = IsDeleted(record);
      if ((!all && deleted) || (select && !Selects(selection, record))) continue;
      picked.shown.Mark(first + k);
      if (deleted) picked.deleted.Mark(first + k);
      keep(record, first + k);
    }
    return true;
  };
  return ReadForReading(invocation, &picked.blocks, look);
}

}  // namespace

int RunFind(const Invocation& invocation) {
  std::string text;
  std::string error;
  if (!Cp866FromUtf8(invocation.text, &text, &error)) {
    return Fail(Tr("the text sought: %s", error));
  }
  const TextSought sought = SeekText(text);

  LoadedTableGuard guard;
  Found found;
  found.invocation = &invocation;
  found.all = invocation.all;
  const int code = ReadsWhole(invocation) ? FindLoaded(invocation, sought, &found)
                                          : FindInBlocks(invocation, sought, &found);
  if (code != 0) return code;
  const auto cells = [&](const Applicant& record, int64_t position, bool deleted,
                         bool block = false) {
    return Cells(record, static_cast<uint32_t>(position), invocation.all, deleted, block);
  };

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
    if (!ForEachFound(&found, [&](const Applicant& record, int64_t position, bool deleted) {
          row.clear();
          AppendExportRow(&writer, record, static_cast<uint32_t>(position), deleted, &row);
          WriteText(&out, csv_on_terminal ? TerminalText(row, /*row=*/true) : row);
        })) {
      return 1;
    }
  } else {
    std::vector<std::string> headings;
    headings.reserve(kColumnNames.size());
    for (std::string_view column : kColumnNames) headings.push_back(ColumnHeading(column));
    if (!invocation.all) headings.resize(kDeletedColumnAt);
    const std::vector<std::string_view> names(headings.begin(), headings.end());
    TextTable table = MakeTextTable(names, kRightAligned);
    if (!ForEachFound(&found, [&](const Applicant& record, int64_t position, bool deleted) {
          FitCells(cells(record, position, deleted), &table);
        })) {
      return 1;
    }
    const size_t columns = TableColumns(invocation, out);
    const bool blocks =
        columns != 0 && (columns < kNarrowestTable || !NarrowTable(columns, kMayCut, &table));
    std::string lines;
    if (found.count != 0 && !blocks) AppendTableHeading(table, names, &lines);
    WriteText(&out, ForPeople(lines));
    if (!ForEachFound(&found, [&](const Applicant& record, int64_t position, bool deleted) {
          lines.clear();
          if (blocks) {
            AppendTableBlock(names, cells(record, position, deleted, true), columns, &lines);
          } else {
            AppendTableLine(table, cells(record, position, deleted), &lines);
          }
          MakeForPeople(&lines);
          WriteText(&out, lines);
        })) {
      return 1;
    }
    if (!invocation.quiet) WriteText(&out, ForPeople(FoundLine(found.count) + "\n"));
  }
  const int finished = Finish(invocation, &out);
  return finished == 0 && found.count == 0 ? 1 : finished;
}

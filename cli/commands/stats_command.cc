// stats: the counts the office is asked for. The records of the file, live and deleted, and the
// live medallists; then for each value of one key field (speciality unless --by names another;
// the years and the number as numbers) the live applicants that hold it, their medallists, and
// their earliest and latest year of birth, the most applicants first (equal counts in the order
// of the values, as an ascending sort has them). --select counts only the records it matches.
//
// The first line and an aligned table for a person; --csv and --json give the table alone, one
// row or object a value, for a script.
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/commands/database_commands.h"
#include "cli/commands/reading.h"
#include "cli/csv/csv.h"
#include "cli/encodings/quote.h"
#include "cli/formats/text_table.h"
#include "cli/language/language.h"
#include "data/record/applicant.h"
#include "data/sort/sort_key.h"
#include "data/table/key_counts.h"
#include "data/table/table.h"
#include "file/file.h"
#include "file/io_status.h"
#include "text/cp866.h"

namespace {

using Group = KeyGroup;

std::vector<std::string_view> ColumnNames(SortKey key, bool for_a_person) {
  if (for_a_person) {
    return {KeyFieldOf(key).name, "applicants", "medallists", "earliest birth", "latest birth"};
  }
  return {KeyFieldOf(key).name, "applicants", "medallists", "earliest_birth", "latest_birth"};
}

std::vector<std::string> Cells(const Group& group, bool text) {
  return {text ? group.text : std::to_string(group.number), std::to_string(group.counts.applicants),
          std::to_string(group.counts.medallists), std::to_string(group.counts.earliest_birth),
          std::to_string(group.counts.latest_birth)};
}

// A stored text as UTF-8, each byte the character the CSV gives it, or its glyph on a terminal.
std::string TextForOutput(std::string_view cp866_text, bool terminal) {
  return terminal ? GlyphText(cp866_text) : cp866::ToUtf8(cp866_text);
}

// The CSV, quoted by the stored bytes whether or not it goes to a terminal, where they then show
// as glyphs.
std::string CsvText(const std::vector<Group>& groups, SortKey key, bool terminal) {
  const std::vector<std::string_view> names = ColumnNames(key, false);
  std::string out;
  AppendCsvRow(std::vector<std::string>(names.begin(), names.end()), &out);
  std::string row;
  for (const Group& group : groups) {
    std::vector<std::string> cells = Cells(group, IsTextKey(key));
    if (IsTextKey(key)) cells[0] = cp866::ToUtf8(cells[0]);
    row.clear();
    AppendCsvRow(cells, &row);
    out += terminal ? TerminalText(row, /*row=*/true) : row;
  }
  return out;
}

std::string JsonText(const std::vector<Group>& groups, SortKey key, bool terminal) {
  const std::vector<std::string_view> names = ColumnNames(key, false);
  std::string out;
  for (const Group& group : groups) {
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    const std::string field(names[0]);
    if (IsTextKey(key)) {
      row[field] = TextForOutput(group.text, terminal);
    } else {
      row[field] = group.number;
    }
    row[std::string(names[1])] = group.counts.applicants;
    row[std::string(names[2])] = group.counts.medallists;
    row[std::string(names[3])] = group.counts.earliest_birth;
    row[std::string(names[4])] = group.counts.latest_birth;
    out += row.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
    out += '\n';
  }
  return out;
}

}  // namespace

namespace {

// What stats counts of the file.
struct Tally {
  int64_t records = 0;
  int64_t deleted = 0;
  int64_t medallists = 0;  // of the records counted
  std::vector<Group> groups;
};

// Counts the loaded table. Returns 0, or the exit code of what it has said.
int TallyLoaded(const Invocation& invocation, Tally* tally) {
  if (int code = LoadForReading(invocation); code != 0) return code;
  tally->records = Table.Count;
  for (uint32_t i = 0; i < Table.Count; ++i) tally->deleted += IsDeleted(Table.Records[i]) ? 1 : 0;
  if (invocation.select.given) SelectLoaded(invocation.select);
  KeyCounter counter(invocation.by);
  ForEachShownRecord(Table, [&](const Applicant& record) {
    if (GetFlag(record, Medal) != 0) ++tally->medallists;
    counter.Take(record);
  });
  tally->groups = counter.Groups();
  return 0;
}

// Counts the data file in one pass. Returns 0, or the exit code of what it has said.
int TallyInBlocks(const Invocation& invocation, Tally* tally) {
  const RecordSelection selection = SelectionOf(invocation.select);
  const bool select = invocation.select.given;
  KeyCounter counter(invocation.by);
  RecordBlocks blocks;
  const int code =
      ReadForReading(invocation, &blocks, [&](const Applicant* records, int64_t, int64_t count) {
        if (!select) {
          tally->deleted += count - counter.TakeLive(records, count);
          return true;
        }
        for (int64_t k = 0; k < count; ++k) {
          const Applicant& record = records[k];
          if (IsDeleted(record)) {
            ++tally->deleted;
            continue;
          }
          if (Selects(selection, record)) counter.Take(record);
        }
        return true;
      });
  if (code != 0) return code;
  tally->records = blocks.records;
  tally->groups = counter.Groups();
  // Every record counted is counted under its value.
  for (const Group& group : tally->groups) tally->medallists += group.counts.medallists;
  return 0;
}

}  // namespace

int RunStats(const Invocation& invocation) {
  LoadedTableGuard guard;
  Tally tally;
  const int code =
      ReadsWhole(invocation) ? TallyLoaded(invocation, &tally) : TallyInBlocks(invocation, &tally);
  if (code != 0) return code;
  const int64_t live = tally.records - tally.deleted;
  const SortKey key = invocation.by;
  const int64_t medallists = tally.medallists;
  const std::vector<Group>& groups = tally.groups;
  int64_t selected = 0;
  for (const Group& group : groups) selected += group.counts.applicants;

  File out;
  if (int code = CreateOutput(invocation, &out); code != 0) return code;
  const bool terminal = FileIsTerminal(out);
  if (invocation.csv) {
    WriteText(&out, CsvText(groups, key, terminal));
  } else if (invocation.format == ExportFormat::kJson) {
    WriteText(&out, JsonText(groups, key, terminal));
  } else {
    const int64_t records = tally.records;
    std::string line =
        TrN("%s: %lld record, %lld live, %lld deleted", "%s: %lld records, %lld live, %lld deleted",
            records, StoreName(invocation), records, live, tally.deleted);
    if (invocation.select.given) line += Tr("; %lld selected", selected);
    line += ", " + TrN("%lld medallist", "%lld medallists", medallists, medallists) + "\n";
    std::vector<std::string> headings;
    for (std::string_view column : ColumnNames(key, true))
      headings.push_back(ColumnHeading(column));
    const std::vector<std::string_view> names(headings.begin(), headings.end());
    TextTable table = MakeTextTable(names, {!IsTextKey(key), true, true, true, true});
    for (const Group& group : groups) FitCells(Cells(group, IsTextKey(key)), &table);
    if (!groups.empty()) AppendTableHeading(table, names, &line);
    for (const Group& group : groups) AppendTableLine(table, Cells(group, IsTextKey(key)), &line);
    WriteText(&out, ForPeople(line));
  }
  return Finish(invocation, &out);
}

// The export's formats beside plain CSV: CSV with another delimiter, CSV for a spreadsheet
// (--excel), JSON Lines (--json) and a script for a database server (--sql). Pure: each step
// returns or appends bytes, which the export command writes.
//
// Every format has the columns of the CSV, by the same names and in the same order, texts in
// UTF-8 with every stored CP866 byte as the character the CSV gives it. The one byte that a
// format may not carry is 0 in a database text (PostgreSQL's text holds no U+0000, and sqlite3's
// shell cuts a text at it): --sql leaves it out and counts the texts it was left out of.
#ifndef VERMOLA_CLI_FORMATS_EXPORT_FORMATS_H_
#define VERMOLA_CLI_FORMATS_EXPORT_FORMATS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/formats/export_format.h"
#include "data/record/applicant.h"

// The name of the table that --sql creates.
inline constexpr std::string_view kSqlTable = "applicants";

struct ExportWriter {
  ExportFormat format = ExportFormat::kCsv;
  SqlDialect dialect = SqlDialect::kPostgresql;
  char delimiter = ',';
  bool with_deleted = false;
  bool with_position = false;   // a first column position: the record's place, from 1
  bool glyphs = false;          // texts as the screen shows them (controls as glyphs): a terminal
  bool russian_header = false;  // the header line of the columns' Russian headings
  // The texts written so far that held a 0 byte which was left out, and the first of them.
  int64_t texts_cut = 0;
  int64_t first_cut_position = 0;  // of its record in the data file, from 0
  std::string_view first_cut_column;
};

// What comes before the rows: the header line (with a byte order mark for --excel), nothing for
// JSON Lines, the table's creation and the start of its load for --sql.
std::string ExportHead(const ExportWriter& writer);

// Appends record as one row (one line, but for CSV texts that hold line breaks); position is its
// place in the data file, deleted the value of the deleted column.
void AppendExportRow(ExportWriter* writer, const Applicant& record, int64_t position, bool deleted,
                     std::string* out);

// What comes after the rows: the end of the load for --sql, otherwise nothing.
std::string ExportTail(const ExportWriter& writer);

// One line for the standard error when texts were cut, saying how many and where the first was;
// otherwise empty.
std::string ExportWarning(const ExportWriter& writer);

#endif  // VERMOLA_CLI_FORMATS_EXPORT_FORMATS_H_

#include "cli/formats/export_formats.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/csv/csv_columns.h"
#include "cli/language/language.h"
#include "text/cp866.h"

namespace {

using Kind = CsvKind;
using Column = CsvColumn;
constexpr const auto& kColumns = kCsvColumns;
constexpr size_t kDeletedColumn = kDeletedCsvColumn;

size_t ColumnCount(const ExportWriter& writer) {
  return writer.with_deleted ? std::size(kColumns) : kDeletedColumn;
}

uint16_t NumberOf(const Applicant& record, const Column& column) {
  return GetNumber(record, NumberField{column.offset});
}

bool FlagOf(const Applicant& record, size_t c, bool deleted) {
  return c == kDeletedColumn ? deleted : GetFlag(record, FlagField{kColumns[c].offset}) != 0;
}

std::string TextOf(const ExportWriter& writer, const Applicant& record, const Column& column) {
  const std::string_view text = GetText(record, TextField{column.offset, column.capacity});
  if (!writer.glyphs) return cp866::ToUtf8(text);
  std::string shown;
  for (char c : text) cp866::AppendUtf8(cp866::DisplayGlyph(static_cast<uint8_t>(c)), &shown);
  return shown;
}

// The position column's name, and the value it gives a record at position (from 0).
constexpr std::string_view kPositionColumn = "position";
int64_t ShownPosition(int64_t position) { return position + 1; }

bool IsControl(char c) { return static_cast<uint8_t>(c) < 0x20 || c == 0x7F; }

// --- CSV with another delimiter, and for a spreadsheet.

// A cell that a spreadsheet would take for a formula (or, after a tab or CR, could be made one);
// and one that begins with ' before such a character, which import --excel would otherwise take
// for a guarded one, so that every text comes back as it was.
bool NeedsGuard(std::string_view text) {
  const size_t first = text.find_first_not_of('\'');
  return first != std::string_view::npos &&
         std::string_view("=+-@\t\r").find(text[first]) != std::string_view::npos;
}

// Quotes a field that holds the delimiter, a quote or a line break; for a spreadsheet (excel)
// also one that holds any of the separators that a spreadsheet's import may guess, so that the
// row splits into its columns whichever it takes (the delimiter, any of , ; and tab, among them).
void AppendDelimitedField(std::string_view field, char delimiter, bool excel, std::string* out) {
  const char specials[] = {delimiter, '"', '\r', '\n', '\0'};
  const std::string_view quoted =
      excel ? std::string_view(",;\t\"\r\n") : std::string_view(specials);
  if (field.find_first_of(quoted) == std::string_view::npos) {
    out->append(field);
    return;
  }
  out->push_back('"');
  for (char c : field) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

void AppendDelimitedRow(const ExportWriter& writer, const Applicant& record, int64_t position,
                        bool deleted, std::string* out) {
  if (writer.with_position) out->append(std::to_string(ShownPosition(position)));
  for (size_t c = 0; c < ColumnCount(writer); ++c) {
    const Column& column = kColumns[c];
    if (c > 0 || writer.with_position) out->push_back(writer.delimiter);
    switch (column.kind) {
      case Kind::kNumber:
        out->append(std::to_string(NumberOf(record, column)));
        break;
      case Kind::kFlag:
        out->push_back(FlagOf(record, c, deleted) ? '1' : '0');
        break;
      case Kind::kText: {
        std::string text = TextOf(writer, record, column);
        if (writer.format == ExportFormat::kExcel && NeedsGuard(text)) text.insert(0, "'");
        AppendDelimitedField(text, writer.delimiter, writer.format == ExportFormat::kExcel, out);
        break;
      }
    }
  }
  out->append("\r\n");
}

// --- JSON Lines.

void AppendJsonRow(const ExportWriter& writer, const Applicant& record, int64_t position,
                   bool deleted, std::string* out) {
  nlohmann::ordered_json row = nlohmann::ordered_json::object();
  if (writer.with_position) row[std::string(kPositionColumn)] = ShownPosition(position);
  for (size_t c = 0; c < ColumnCount(writer); ++c) {
    const Column& column = kColumns[c];
    const std::string name(column.name);
    switch (column.kind) {
      case Kind::kNumber:
        row[name] = NumberOf(record, column);
        break;
      case Kind::kFlag:
        row[name] = FlagOf(record, c, deleted);
        break;
      case Kind::kText:
        row[name] = TextOf(writer, record, column);
        break;
    }
  }
  // The texts are UTF-8 made from CP866, never malformed; replace only keeps dump from
  // throwing were that ever not so.
  out->append(row.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace));
  out->push_back('\n');
}

// --- SQL.

// The column's type, one that holds every value the field can store.
std::string SqlType(const ExportWriter& writer, const Column& column) {
  const bool postgresql = writer.dialect == SqlDialect::kPostgresql;
  const std::string name(column.name);
  switch (column.kind) {
    case Kind::kNumber:
      // 0..65535 is past a smallint's reach.
      return std::string(postgresql ? "integer" : "INTEGER") + " NOT NULL CHECK (" + name +
             " BETWEEN 0 AND 65535)";
    case Kind::kFlag:
      return postgresql ? "boolean NOT NULL" : "INTEGER NOT NULL CHECK (" + name + " IN (0, 1))";
    case Kind::kText: {
      const std::string length = std::to_string(column.capacity);
      // SQLite keeps a declared length for show; the check holds it.
      return postgresql ? "varchar(" + length + ") NOT NULL"
                        : "VARCHAR(" + length + ") NOT NULL CHECK (length(" + name +
                              ") <= " + length + ")";
    }
  }
  return "";
}

std::string ColumnList(const ExportWriter& writer) {
  std::string list = writer.with_position ? std::string(kPositionColumn) + ", " : "";
  for (size_t c = 0; c < ColumnCount(writer); ++c) {
    if (c > 0) list += ", ";
    list += kColumns[c].name;
  }
  return list;
}

std::string SqlHead(const ExportWriter& writer) {
  const bool postgresql = writer.dialect == SqlDialect::kPostgresql;
  const std::string table(kSqlTable);
  std::string out = postgresql
                        ? "-- The applicants of a vermola data file, for PostgreSQL: psql -f FILE\n"
                          "\\set ON_ERROR_STOP on\n"
                          "SET client_encoding = 'UTF8';\n"
                          "BEGIN;\n"
                        : "-- The applicants of a vermola data file, for SQLite: sqlite3 DATABASE "
                          "< FILE\n"
                          ".bail on\n"
                          "BEGIN TRANSACTION;\n";
  out += "-- code is the registration number, which applicants may share: it is not unique.\n";
  out += "CREATE TABLE " + table + " (\n";
  if (writer.with_position) {
    out += "    " + std::string(kPositionColumn) +
           (postgresql ? " bigint NOT NULL,\n" : " INTEGER NOT NULL,\n");
  }
  for (size_t c = 0; c < ColumnCount(writer); ++c) {
    out += "    " + std::string(kColumns[c].name) + " " + SqlType(writer, kColumns[c]);
    out += c + 1 < ColumnCount(writer) ? ",\n" : "\n";
  }
  out += ");\n";
  if (postgresql) out += "COPY " + table + " (" + ColumnList(writer) + ") FROM stdin;\n";
  return out;
}

// text without its 0 bytes, which are counted into writer.
std::string WithoutZeros(ExportWriter* writer, std::string text, int64_t position,
                         std::string_view column) {
  if (text.find('\0') == std::string::npos) return text;
  if (writer->texts_cut++ == 0) {
    writer->first_cut_position = position;
    writer->first_cut_column = column;
  }
  std::erase(text, '\0');
  return text;
}

// A value of COPY's text format: a backslash doubled, control characters as \xHH, so that a
// value never holds the tab, line end or "\." that part and end the rows.
void AppendCopyText(std::string_view text, std::string* out) {
  for (char c : text) {
    if (c == '\\') {
      out->append("\\\\");
    } else if (IsControl(c)) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\x%02X", static_cast<unsigned>(c));
      out->append(escape);
    } else {
      out->push_back(c);
    }
  }
}

// An SQLite string: quotes doubled, and control characters as char(...) joined on with ||, so
// that every statement stays on one line of the script.
void AppendSqliteText(std::string_view text, std::string* out) {
  if (text.empty()) {
    out->append("''");
    return;
  }
  size_t i = 0;
  while (i < text.size()) {
    if (i > 0) out->append(" || ");
    if (IsControl(text[i])) {
      out->append("char(");
      for (bool first = true; i < text.size() && IsControl(text[i]); ++i, first = false) {
        if (!first) out->append(", ");
        out->append(std::to_string(static_cast<unsigned>(text[i])));
      }
      out->push_back(')');
      continue;
    }
    out->push_back('\'');
    for (; i < text.size() && !IsControl(text[i]); ++i) {
      if (text[i] == '\'') out->push_back('\'');
      out->push_back(text[i]);
    }
    out->push_back('\'');
  }
}

void AppendSqlRow(ExportWriter* writer, const Applicant& record, int64_t position, bool deleted,
                  std::string* out) {
  const bool postgresql = writer->dialect == SqlDialect::kPostgresql;
  if (!postgresql) out->append("INSERT INTO " + std::string(kSqlTable) + " VALUES (");
  if (writer->with_position) out->append(std::to_string(ShownPosition(position)));
  for (size_t c = 0; c < ColumnCount(*writer); ++c) {
    const Column& column = kColumns[c];
    if (c > 0 || writer->with_position) out->append(postgresql ? "\t" : ", ");
    switch (column.kind) {
      case Kind::kNumber:
        out->append(std::to_string(NumberOf(record, column)));
        break;
      case Kind::kFlag:
        out->append(FlagOf(record, c, deleted) ? (postgresql ? "t" : "1")
                                               : (postgresql ? "f" : "0"));
        break;
      case Kind::kText: {
        const std::string text =
            WithoutZeros(writer, TextOf(*writer, record, column), position, column.name);
        if (postgresql) {
          AppendCopyText(text, out);
        } else {
          AppendSqliteText(text, out);
        }
        break;
      }
    }
  }
  out->append(postgresql ? "\n" : ");\n");
}

}  // namespace

std::string ExportHead(const ExportWriter& writer) {
  switch (writer.format) {
    case ExportFormat::kJson:
      return "";
    case ExportFormat::kSql:
      return SqlHead(writer);
    case ExportFormat::kCsv:
    case ExportFormat::kExcel:
    case ExportFormat::kXlsx:  // written by cli/formats/xlsx_out.h, never here
      break;
  }
  std::string out = writer.format == ExportFormat::kExcel ? "\xEF\xBB\xBF" : "";
  if (writer.with_position) out += writer.russian_header ? kPositionCsvRussian : kPositionColumn;
  for (size_t c = 0; c < ColumnCount(writer); ++c) {
    if (c > 0 || writer.with_position) out.push_back(writer.delimiter);
    out += writer.russian_header ? kColumns[c].russian : kColumns[c].name;
  }
  return out + "\r\n";
}

void AppendExportRow(ExportWriter* writer, const Applicant& record, int64_t position, bool deleted,
                     std::string* out) {
  switch (writer->format) {
    case ExportFormat::kJson:
      AppendJsonRow(*writer, record, position, deleted, out);
      return;
    case ExportFormat::kSql:
      AppendSqlRow(writer, record, position, deleted, out);
      return;
    case ExportFormat::kCsv:
    case ExportFormat::kExcel:
    case ExportFormat::kXlsx:
      AppendDelimitedRow(*writer, record, position, deleted, out);
      return;
  }
}

std::string ExportTail(const ExportWriter& writer) {
  if (writer.format != ExportFormat::kSql) return "";
  const std::string index = "CREATE INDEX " + std::string(kSqlTable) + "_code ON " +
                            std::string(kSqlTable) + " (code);\n";
  return writer.dialect == SqlDialect::kPostgresql ? "\\.\n" + index + "COMMIT;\n"
                                                   : index + "COMMIT;\n";
}

std::string ExportWarning(const ExportWriter& writer) {
  if (writer.texts_cut == 0) return "";
  const int64_t position = writer.first_cut_position + 1;
  if (writer.texts_cut == 1) {
    return Tr("a 0 byte, which a database text cannot hold, was left out of record %lld's %s",
              position, writer.first_cut_column);
  }
  // The one form is for the languages whose form for 21 or 101 is that of 1.
  return TrN(
      "0 bytes, which a database text cannot hold, were left out of %lld text, the first "
      "record %lld's %s",
      "0 bytes, which a database text cannot hold, were left out of %lld texts, the first "
      "record %lld's %s",
      writer.texts_cut, writer.texts_cut, position, writer.first_cut_column);
}

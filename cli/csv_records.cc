/*
 * Turns applicant records into CSV rows and CSV text back into records, both driven by one table
 * that gives each column its name, kind and place in the record. For an export the header and the
 * rows must be written with the same with_deleted, or their columns differ. On import the header
 * row is first mapped to indexes of the table, and each later row is read through that map. Faults
 * gather in one list, and a single one makes the whole import return no records.
 */
#include "cli/csv_records.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>

#include "cli/quote.h"
#include "text/cp866.h"

namespace {

enum class Kind { kNumber, kText, kFlag };

// kind decides which of NumberField, FlagField and TextField is rebuilt from offset and capacity
// when a value is read or stored, so the three must agree with the record's own field.
struct Column {
  std::string_view name;
  Kind kind;
  int offset;    // of the field in the record
  int capacity;  // of a text field
};

// In the order of the header; deleted, last, only in an export of every record.
constexpr Column kColumns[] = {
    {"code", Kind::kNumber, Code.offset, 0},
    {"secname", Kind::kText, SecName.offset, SecName.capacity},
    {"firstname", Kind::kText, FirstName.offset, FirstName.capacity},
    {"patronymic", Kind::kText, Patronymic.offset, Patronymic.capacity},
    {"birth", Kind::kNumber, Birth.offset, 0},
    {"school", Kind::kText, School.offset, School.capacity},
    {"fin", Kind::kNumber, Fin.offset, 0},
    {"address", Kind::kText, Address.offset, Address.capacity},
    {"medal", Kind::kFlag, Medal.offset, 0},
    {"speciality", Kind::kText, Speciality.offset, Speciality.capacity},
    {"deleted", Kind::kFlag, Deleted.offset, 0},
};
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));
// CsvHeader and AppendRecordRow stop at this index instead of skipping it, so deleted must stay
// the last entry: index 10 of the 11.
constexpr int kDeletedColumn = kColumnCount - 1;

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Gives an index into kColumns, or -1 for an unknown name. Only the name given is lowered, so the
// names in the table must be lower case themselves; "SecName" finds index 1.
int ColumnNamed(std::string_view name) {
  const std::string lower = LowerAscii(name);
  for (int c = 0; c < kColumnCount; ++c) {
    if (kColumns[c].name == lower) return c;
  }
  return -1;
}

// A value for a message: quoted, cut when long.
std::string Shown(std::string_view value) { return QuotedStart(value, 24); }

// Accepts digits only, so a sign or a blank is refused, while an empty value gives 0. *number is
// set only on success.
bool ReadNumber(std::string_view value, uint16_t* number, std::string* reason) {
  uint32_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') {
      *reason = Shown(value) + " is not a decimal number";
      return false;
    }
    n = n * 10 + static_cast<uint32_t>(c - '0');
    // Tested after every digit, so n is never more than 65535 * 10 + 9 = 655359 here and cannot
    // overflow, however long the value is.
    if (n > 65535) {
      *reason = Shown(value) + " is outside 0..65535";
      return false;
    }
  }
  *number = static_cast<uint16_t>(n);
  return true;
}

bool ReadFlag(std::string_view value, uint8_t* flag, std::string* reason) {
  if (value.empty() || value == "0" || value == "1") {
    *flag = value == "1" ? 1 : 0;
    return true;
  }
  *reason = Shown(value) + " is not 0 or 1";
  return false;
}

// Converts first and measures after, because capacity counts CP866 bytes, one for each character.
// Cutting the converted text therefore cannot split a character. A conversion fault refuses the
// value even when cut is set.
bool ReadText(std::string_view value, int capacity, bool cut, std::string* text,
              std::string* reason) {
  if (!Cp866FromUtf8(value, text, reason)) return false;
  if (text->size() <= static_cast<size_t>(capacity)) return true;
  if (cut) {
    text->resize(capacity);
    return true;
  }
  *reason = std::to_string(text->size()) + " characters where the field holds " +
            std::to_string(capacity);
  return false;
}

}  // namespace

bool Cp866FromUtf8(std::string_view text, std::string* cp866_text, std::string* reason) {
  cp866_text->clear();
  size_t i = 0;
  while (i < text.size()) {
    // NextUtf8 moves i on, so the start is kept for the messages: as a byte position counted from
    // 1, and to quote the whole character.
    const size_t start = i;
    char32_t c = 0;
    if (!cp866::NextUtf8(text, &i, &c)) {
      *reason = "not UTF-8 at byte " + std::to_string(start + 1) + " of the value";
      return false;
    }
    uint8_t b = 0;
    if (!cp866::FromUnicode(c, &b)) {
      char code[16];
      std::snprintf(code, sizeof(code), "U+%04X", static_cast<unsigned>(c));
      *reason = Quoted(text.substr(start, i - start)) + " (" + code + ") is not in CP866";
      return false;
    }
    cp866_text->push_back(static_cast<char>(b));
  }
  return true;
}

std::string CsvHeader(bool with_deleted) {
  std::string out;
  for (int c = 0; c < kColumnCount; ++c) {
    if (c == kDeletedColumn && !with_deleted) break;
    if (c > 0) out.push_back(',');
    out.append(kColumns[c].name);
  }
  return out + "\r\n";
}

// The deleted column shows the argument, not the record's own Deleted byte. Only texts go through
// AppendCsvField, since digits and flags hold no comma or quote.
void AppendRecordRow(const Applicant& record, bool with_deleted, bool deleted, std::string* out) {
  for (int c = 0; c < kColumnCount; ++c) {
    const Column& column = kColumns[c];
    if (c == kDeletedColumn && !with_deleted) break;
    if (c > 0) out->push_back(',');
    switch (column.kind) {
      case Kind::kNumber:
        out->append(std::to_string(GetNumber(record, NumberField{column.offset})));
        break;
      case Kind::kFlag: {
        const bool set = c == kDeletedColumn ? deleted : GetFlag(record, FlagField{column.offset});
        out->push_back(set ? '1' : '0');
        break;
      }
      case Kind::kText:
        AppendCsvField(cp866::ToUtf8(GetText(record, TextField{column.offset, column.capacity})),
                       out);
        break;
    }
  }
  out->append("\r\n");
}

// of_field gets an entry for every header field, -1 for an unknown one. After false it must not go
// to RecordOfRow, which indexes kColumns with these entries.
bool ColumnsOfHeader(const CsvRow& header, CsvColumns* columns, std::vector<ImportError>* errors) {
  columns->of_field.clear();
  std::array<bool, kColumnCount> seen{};
  bool good = true;
  for (const std::string& name : header.fields) {
    const int c = ColumnNamed(name);
    if (c < 0) {
      errors->push_back({header.line, Quoted(name), "an unknown column"});
      good = false;
    } else if (seen[c]) {
      errors->push_back({header.line, Quoted(name), "the column comes twice"});
      good = false;
    } else {
      seen[c] = true;
    }
    columns->of_field.push_back(c);
  }
  if (header.field_count > header.fields.size()) {
    errors->push_back(
        {header.line, "", std::to_string(header.field_count) + " columns, more than there are"});
    good = false;
  }
  return good;
}

bool RecordOfRow(const CsvRow& row, const CsvColumns& columns, bool cut, Applicant* record,
                 std::vector<ImportError>* errors) {
  const size_t width = columns.of_field.size();
  // The loop below indexes row.fields by the header's width, so a row of another width is refused
  // before it, with *record left untouched.
  if (row.field_count != width) {
    errors->push_back({row.line, "",
                       std::to_string(row.field_count) +
                           (row.field_count == 1 ? " field" : " fields") +
                           " where the header has " + std::to_string(width)});
    return false;
  }
  *record = Applicant{};
  bool good = true;
  std::string reason;
  std::string value;
  // A bad field does not end the loop, so one row can report several faults. reason is read only
  // after a failure, when the reader that failed has just set it.
  for (size_t f = 0; f < width; ++f) {
    const Column& column = kColumns[columns.of_field[f]];
    const std::string& field = row.fields[f];
    bool ok = false;
    if (column.kind == Kind::kNumber) {
      uint16_t number = 0;
      ok = ReadNumber(field, &number, &reason);
      if (ok) SetNumber(record, NumberField{column.offset}, number);
    } else if (column.kind == Kind::kFlag) {
      uint8_t flag = 0;
      ok = ReadFlag(field, &flag, &reason);
      if (ok) SetFlag(record, FlagField{column.offset}, flag);
    } else {
      ok = ReadText(field, column.capacity, cut, &value, &reason);
      if (ok) SetText(record, TextField{column.offset, column.capacity}, value);
    }
    if (!ok) {
      errors->push_back({row.line, std::string(column.name), reason});
      good = false;
    }
  }
  return good;
}

std::vector<Applicant> RecordsFromCsv(std::string_view text, bool cut,
                                      std::vector<ImportError>* errors) {
  errors->clear();
  CsvReader reader = CsvTextReader(text);
  CsvRow row;
  CsvError csv_error;
  CsvColumns columns;
  std::vector<Applicant> records;
  switch (ReadCsvRow(&reader, &row, &csv_error)) {
    case CsvRead::kRow:
      if (!ColumnsOfHeader(row, &columns, errors)) return {};
      break;
    case CsvRead::kEnd:
      errors->push_back({1, "", "no header line"});
      return {};
    case CsvRead::kError:
      errors->push_back({csv_error.line, "", csv_error.reason});
      return {};
  }
  CsvRead read;
  while ((read = ReadCsvRow(&reader, &row, &csv_error)) == CsvRead::kRow) {
    Applicant record;
    // RecordOfRow stands first so that rows are still checked after a fault. If the second row of
    // three is bad, the third is read for its faults but not kept, and the first is cleared at the
    // end.
    if (RecordOfRow(row, columns, cut, &record, errors) && errors->empty()) {
      records.push_back(record);
    }
  }
  // A CSV error ends the reading, so it comes after the faults of the rows before it and the list
  // stays in input order.
  if (read == CsvRead::kError) errors->push_back({csv_error.line, "", csv_error.reason});
  if (!errors->empty()) records.clear();
  return records;
}

/*
 * Turns one record into named text values and back, driven by the CSV's column table, whose
 * offsets say where each field lies in the record. RecordValues reads the fields out, and EditText
 * writes them escaped, one to a line. ReadEditText parses such text into a list of changes,
 * undoing the escapes. CorrectedRecord lays changes over the record's own values and passes the
 * result through the CSV reader, which does the checking. KeepFieldsNotNamed works on the stored
 * fields directly, without going through text.
 */
#include "cli/formats/record_fields.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "cli/csv/csv.h"
#include "cli/csv/csv_columns.h"
#include "cli/language/language.h"
#include "text/cp866.h"
#include "text/text.h"

namespace {

using Kind = CsvKind;
using Field = CsvColumn;

// A record's fields, in the order of the CSV's columns: all of them but deleted.
constexpr std::span<const Field> kFields(kCsvColumns, kDeletedCsvColumn);

NumberField NumberOf(const Field& field) { return NumberField{field.offset}; }
TextField TextOf(const Field& field) { return TextField{field.offset, field.capacity}; }
FlagField FlagOf(const Field& field) { return FlagField{field.offset}; }

// Compares exactly, so the caller must lower the case first. The deleted column lies outside
// kFields, so its name gives null like an unknown one.
const Field* FieldNamed(std::string_view name) {
  for (const Field& field : kFields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Strips blanks and tabs only; a CR or LF at an end stays. The result points into the caller's
// bytes.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Works byte by byte, and bytes from 0x80 up pass unchanged, so UTF-8 sequences stay whole. A
// value of one blank becomes \x20, and a\b becomes a\\b.
std::string Escaped(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    const auto b = static_cast<uint8_t>(value[i]);
    const bool at_an_end = i == 0 || i + 1 == value.size();
    if (b < 0x20 || b == 0x7F || (b == ' ' && at_an_end)) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\x%02X", b);
      out += escape;
    } else if (b == '\\') {
      out += "\\\\";
    } else {
      out += value[i];
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// \\ is a backslash and \xHH the byte HH; any other backslash stands for itself.
std::string Unescaped(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') {
      out += '\\';
      // The second backslash is skipped so that it cannot begin an escape itself: \\x41 gives the
      // text \x41, not the letter A.
      ++i;
    } else if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x' &&
               HexDigit(value[i + 2]) >= 0 && HexDigit(value[i + 3]) >= 0) {
      // For \x1F this is 1 * 16 + 15 = 31.
      out += static_cast<char>(HexDigit(value[i + 2]) * 16 + HexDigit(value[i + 3]));
      i += 3;
    } else {
      out += value[i];
    }
  }
  return out;
}

}  // namespace

std::vector<FieldChange> RecordValues(const Applicant& record) {
  std::vector<FieldChange> values;
  for (const Field& field : kFields) {
    std::string value;
    switch (field.kind) {
      case Kind::kNumber:
        value = std::to_string(GetNumber(record, NumberOf(field)));
        break;
      case Kind::kText:
        value = cp866::ToUtf8(GetText(record, TextOf(field)));
        break;
      case Kind::kFlag:
        // Any nonzero flag byte comes out as 1.
        value = GetFlag(record, FlagOf(field)) != 0 ? "1" : "0";
        break;
    }
    values.push_back({std::string(field.name), value, 0});
  }
  return values;
}

std::string EditText(const Applicant& record, std::string_view about) {
  std::string out;
  for (size_t start = 0; start < about.size();) {
    // Without a further LF, find gives npos and min turns it into the text's end; start then
    // passes the end and the loop stops.
    const size_t end = std::min(about.find('\n', start), about.size());
    out += "# " + std::string(about.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  // TRANSLATORS: the lines of help at the top of the file that edit opens in the editor; each
  // line goes after "# ". The field names and the escapes stay as they are.
  const std::string_view help =
      Tr("Change the values after the colons, then save the file and leave the editor; leave it\n"
         "without a change to change nothing. The numbers are 0 to 65535, the medal 1 or 0; the\n"
         "texts hold up to 20 (secname), 10 (firstname), 15 (patronymic), 25 (school), 25\n"
         "(address) and 15 (speciality) characters. A control character is written \\xHH, a\n"
         "backslash \\\\, and a blank at either end of a value \\x20.");
  for (size_t start = 0; start <= help.size();) {
    const size_t end = std::min(help.find('\n', start), help.size());
    out += "# " + std::string(help.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  for (const FieldChange& value : RecordValues(record)) {
    out += value.field + ": " + Escaped(value.value) + "\n";
  }
  return out;
}

bool ReadEditText(std::string_view text, std::vector<FieldChange>* changes,
                  std::vector<ImportError>* errors) {
  changes->clear();
  // Errors may already hold entries from the caller, so success is judged by whether this call
  // added any.
  const size_t errors_before = errors->size();
  int64_t line_number = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Counted before any line is passed over, so that the number matches what the editor shows.
    ++line_number;
    // Trimmed would leave this CR, and it would become part of the value.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // an editor's CR LF
    const std::string_view content = Trimmed(line);
    if (content.empty() || content.front() == '#') continue;
    // Only the first colon divides the line; later ones belong to the value.
    const size_t colon = content.find(':');
    if (colon == std::string_view::npos) {
      errors->push_back({line_number, "", Tr("not a \"field: value\" line")});
      continue;
    }
    const std::string name = LowerAscii(Trimmed(content.substr(0, colon)));
    if (FieldNamed(name) == nullptr) {
      errors->push_back(
          {line_number, "", Tr("\"%s\" is not a field", Trimmed(content.substr(0, colon)))});
      continue;
    }
    bool twice = false;
    for (const FieldChange& earlier : *changes) twice = twice || earlier.field == name;
    if (twice) {
      errors->push_back({line_number, name, Tr("the field comes twice")});
      continue;
    }
    // Trimming comes before unescaping, so a blank written as \x20 at either end survives.
    changes->push_back({name, Unescaped(Trimmed(content.substr(colon + 1))), line_number});
  }
  return errors->size() == errors_before;
}

bool CorrectedRecord(const Applicant& record, const std::vector<FieldChange>& changes,
                     Applicant* corrected, std::vector<ImportError>* errors) {
  std::vector<FieldChange> values = RecordValues(record);
  std::vector<std::string> names;
  std::vector<std::string> row;
  for (FieldChange& value : values) {
    for (const FieldChange& change : changes) {
      // The whole change is taken, its line too, which the faults below need. If changes name a
      // field twice, the last wins; a name that matches no field has no effect.
      if (change.field == value.field) value = change;
    }
    names.push_back(value.field);
    row.push_back(value.value);
  }
  std::string csv;
  AppendCsvRow(names, &csv);
  AppendCsvRow(row, &csv);
  std::vector<ImportError> faults;
  const std::vector<Applicant> records = RecordsFromCsv(csv, /*cut=*/false, &faults);
  for (ImportError& fault : faults) {
    // The reader's line refers to the CSV made here, so it is replaced by the line of the change;
    // it stays 0 for a field that was not changed.
    fault.line = 0;
    for (const FieldChange& value : values) {
      if (value.field == fault.column) fault.line = value.line;
    }
    errors->push_back(fault);
  }
  // *corrected is written only when the CSV gave exactly one record.
  if (records.size() != 1) return false;
  *corrected = records[0];
  return true;
}

// Names are compared as given, so an empty list copies every field of kFields. The deleted mark is
// not among them, and *record keeps its own.
void KeepFieldsNotNamed(const std::vector<std::string>& names, const Applicant& other,
                        Applicant* record) {
  for (const Field& field : kFields) {
    bool named = false;
    for (const std::string& name : names) named = named || name == field.name;
    if (named) continue;
    switch (field.kind) {
      case Kind::kNumber:
        SetNumber(record, NumberOf(field), GetNumber(other, NumberOf(field)));
        break;
      case Kind::kText:
        // Copies the bytes raw, one more than the capacity (21 for a capacity of 20), so whatever
        // is stored beyond the text's value comes along unchanged.
        std::memcpy(record->bytes + field.offset, other.bytes + field.offset,
                    static_cast<size_t>(field.capacity) + 1);
        break;
      case Kind::kFlag:
        SetFlag(record, FlagOf(field), GetFlag(other, FlagOf(field)));
        break;
    }
  }
}

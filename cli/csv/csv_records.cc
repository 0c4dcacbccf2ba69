#include "cli/csv/csv_records.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "cli/csv/csv_columns.h"
#include "cli/encodings/quote.h"
#include "cli/encodings/translit.h"
#include "cli/language/language.h"
#include "text/cp866.h"
#include "text/isa.h"
#include "text/scan.h"
#include "text/scan_sse2.h"
#include "text/text.h"

namespace {

using Kind = CsvKind;
using Column = CsvColumn;
constexpr const auto& kColumns = kCsvColumns;
constexpr int kColumnCount = static_cast<int>(kCsvColumnCount);
constexpr int kDeletedColumn = static_cast<int>(kDeletedCsvColumn);
static_assert(kCsvColumnCount == kMaxCsvColumns);

// A heading or a header's name as they are compared: in CP866, letter case and the dots of Ё
// taken no heed of.
std::string FoldedHeading(std::string_view utf8) { return FoldForSearch(cp866::FromUtf8(utf8)); }

int ColumnNamed(std::string_view name) {
  const int c = CsvColumnOfName(name);
  return c == kPositionCsvColumn ? -1 : c;
}

// A value for a message: quoted, cut when long.
std::string Shown(std::string_view value) { return QuotedStart(value, 24); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsUtf8(std::string_view text) {
  char32_t c = 0;
  for (size_t i = 0; i < text.size();) {
    if (!cp866::NextUtf8(text, &i, &c)) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool ReadNumber(std::string_view value, uint16_t* number, std::string* reason) {
  uint32_t n = 0;
  const bool blanks = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()));
  for (char c : blanks ? Trimmed(value) : value) {
    if (c < '0' || c > '9') {
      *reason = Tr("%s is not a decimal number", Shown(value));
      return false;
    }
    n = n * 10 + static_cast<uint32_t>(c - '0');
    if (n > 65535) {
      *reason = Tr("%s is outside 0..65535", Shown(value));
      return false;
    }
  }
  *number = static_cast<uint16_t>(n);
  return true;
}

struct FlagWord {
  std::string_view word;  // CP866, capital letters
  uint8_t flag;
};

// What spreadsheets, databases and people write for yes and no; the 0 and 1 of the export first.
constexpr FlagWord kFlagWords[] = {
    {"1", 1},        {"0", 0},         {"YES", 1},          {"NO", 0},         {"Y", 1},
    {"N", 0},        {"TRUE", 1},      {"FALSE", 0},        {"T", 1},          {"F", 0},
    {"ДА"_cp866, 1}, {"НЕТ"_cp866, 0}, {"ИСТИНА"_cp866, 1}, {"ЛОЖЬ"_cp866, 0},
};

bool ReadFlag(std::string_view value, uint8_t* flag, std::string* reason) {
  if (value.empty() || value == "0" || value == "1") {
    *flag = value == "1" ? 1 : 0;
    return true;
  }
  const std::string_view word = Trimmed(value);
  std::string cp866_word;
  std::string not_cp866;
  if (word.empty()) {
    *flag = 0;
    return true;
  }
  if (word.size() <= 12 && Cp866FromUtf8(word, &cp866_word, &not_cp866)) {
    const std::string upper = UpperCp866(cp866_word);
    for (const FlagWord& w : kFlagWords) {
      if (upper == w.word) {
        *flag = w.flag;
        return true;
      }
    }
  }
  *reason =
      Tr("%s is not a yes or a no (1 or 0, yes or no, да or нет, true or false)", Shown(value));
  return false;
}

// text without the ' that export --excel puts before a text a spreadsheet would take for a
// formula. A text that begins with ' and then such a character is guarded too, so that every
// text comes back as it was.
std::string_view Unguarded(std::string_view text) {
  if (text.empty() || text[0] != '\'') return text;
  const size_t first = text.find_first_not_of('\'');
  if (first != std::string_view::npos &&
      std::string_view("=+-@\t\r").find(text[first]) != std::string_view::npos) {
    return text.substr(1);
  }
  return text;
}

// Keeps text, CP866, to its field's capacity: cut when cut, otherwise refused with *reason set.
bool Fit(int capacity, bool cut, bool with_look_alikes, std::string* text, std::string* reason) {
  if (text->size() <= static_cast<size_t>(capacity)) return true;
  if (cut) {
    text->resize(capacity);
    return true;
  }
  const auto length = static_cast<int64_t>(text->size());
  *reason = with_look_alikes
                ? Tr("%lld characters (with the look-alikes) where the field holds %lld", length,
                     capacity)
                : Tr("%lld characters where the field holds %lld", length, capacity);
  return false;
}

bool ReadText(std::string_view value, int capacity, ValueReading* reading, std::string* text,
              std::string* reason) {
  if (reading->excel) value = Unguarded(value);
  if (!reading->translit) {
    const Lacking lacking =
        reading->offer_translit ? Lacking::kRefuseNamingTranslit : Lacking::kRefuse;
    if (!Cp866FromUtf8(value, lacking, text, reason, nullptr)) return false;
    return text->size() <= static_cast<size_t>(capacity) ||
           Fit(capacity, reading->cut, false, text, reason);
  }
  std::vector<size_t>* replaced_at = &reading->replaced_at;
  replaced_at->clear();
  if (!Cp866FromUtf8(value, Lacking::kLookAlike, text, reason, replaced_at)) return false;
  const bool cut = text->size() > static_cast<size_t>(capacity);
  if (!Fit(capacity, reading->cut, !replaced_at->empty(), text, reason)) return false;
  // Only the look-alikes that begin before a cut are kept.
  for (size_t at : *replaced_at) {
    if (!cut || at < text->size()) ++reading->replaced;
  }
  return true;
}

// Puts the CP866 text at padded, length bytes of it (at most the field's capacity) and zeros
// after them up to the capacity, into the text field of *record: by two moves that overlap, in
// place of a call, for the capacities that the fields have.
inline void PutPadded(const char* padded, size_t length, TextField field, Applicant* record) {
  uint8_t* const to = record->bytes + field.offset + 1;
  const auto capacity = static_cast<size_t>(field.capacity);
  record->bytes[field.offset] = static_cast<uint8_t>(length);
  if (capacity >= 16 && capacity <= 32) {
    std::memcpy(to, padded, 16);
    std::memcpy(to + capacity - 16, padded + capacity - 16, 16);
  } else if (capacity >= 8 && capacity < 16) {
    std::memcpy(to, padded, 8);
    std::memcpy(to + capacity - 8, padded + capacity - 8, 8);
  } else {
    std::memcpy(to, padded, capacity);
  }
}

// Reads value into the text field of *record as ReadText does, converted straight into it where
// the value is well formed and every character is in CP866 (the look-alikes then change
// nothing); *scratch is for the other values.
bool ReadTextInto(std::string_view value, TextField field, ValueReading* reading, Applicant* record,
                  std::string* scratch, std::string* reason) {
  constexpr size_t kMostBytes =
      256;                       // longer values, which the import never has, take the slow way
  constexpr size_t kZeros = 32;  // after the text, as many as a field's capacity at least
  static_assert(kZeros >= cp866::kFromUtf8WholeReadsPast);
  const std::string_view unguarded = Unguarded(value);
  if (unguarded.size() != value.size() && !reading->excel) ++reading->guarded;
  const std::string_view text = reading->excel ? unguarded : value;
  char converted[kMostBytes + kZeros];
  size_t length = 0;
  if (text.size() <= kMostBytes && field.capacity <= static_cast<int>(kZeros) &&
      cp866::FromUtf8Whole(text, converted, &length)) {
    if (length > static_cast<size_t>(field.capacity)) {
      if (!reading->cut) {
        *reason = Tr("%lld characters where the field holds %lld", length, field.capacity);
        return false;
      }
      length = field.capacity;
    }
    std::memset(converted + length, 0, kZeros);
    PutPadded(converted, length, field, record);
    return true;
  }
  if (!ReadText(value, field.capacity, reading, scratch, reason)) return false;
  SetText(record, field, *scratch);
  return true;
}

// The bytes of a text's store in ReadPlainRecord: its length byte, then 32 bytes, as many as
// every capacity and more.
constexpr int kTextStore = 32;

// True when the columns, taken in their order, leave every byte of the record to a store of
// their own that no later text's store reaches, the deleted flag last aside: the fields lie in
// the order of their offsets and cover the record, and each text's capacity fits its store.
consteval bool PlainStoresInOrder() {
  int next = Deleted.offset + 1;  // the deleted flag's byte is the first
  for (int c = 0; c < kDeletedColumn; ++c) {
    const Column& column = kColumns[c];
    if (column.offset != next) return false;
    if (column.kind == Kind::kText && column.capacity > kTextStore) return false;
    next += column.kind == Kind::kNumber ? 2 : column.kind == Kind::kFlag ? 1 : 1 + column.capacity;
  }
  return next == kApplicantSize && kColumns[kDeletedColumn].offset == Deleted.offset;
}
static_assert(PlainStoresInOrder());

// The kernel that puts a text's store: the CP866 text at text, length bytes of it (at most
// kTextStore), and zeros after them, 32 bytes in all, at to (text/scan.h).
using PutTextStore = void (*)(const char* text, size_t length, uint8_t* to);

// Puts the value of column c, field f of row (none when f < 0), at its place in wide, as
// ReadPlainRecord takes it, its text by kPut: false where the value is not a plain one.
template <int c, PutTextStore kPut>
[[gnu::always_inline]] inline bool PutPlainValue(int f, const ValueReading& reading,
                                                 const Cp866Row& row, uint8_t* wide) {
  constexpr Column kColumn = kColumns[c];
  const std::string_view value = f < 0 ? std::string_view() : row.fields[f];
  uint8_t* const to = wide + kColumn.offset;
  if constexpr (kColumn.kind == Kind::kText) {
    size_t length = value.size();
    if (length > static_cast<size_t>(kColumn.capacity)) {
      if (!reading.cut) return false;
      length = static_cast<size_t>(kColumn.capacity);
    }
    // A guard to take off, or (without --excel) to count: the usual reading's.
    if (!value.empty() && value[0] == '\'') return false;
    // The empty text of a missing column is read from the row's text too: any 32 bytes do.
    kPut(f < 0 ? row.text : value.data(), length, to + 1);
    to[0] = static_cast<uint8_t>(length);
  } else if constexpr (kColumn.kind == Kind::kNumber) {
    // The number's bytes are ASCII, the same in CP866 as in UTF-8; a refusal's reason is for the
    // usual reading to give.
    uint16_t number = 0;
    std::string refused;
    if (!ReadNumber(value, &number, &refused)) return false;
    to[0] = static_cast<uint8_t>(number & 0xFF);
    to[1] = static_cast<uint8_t>(number >> 8);
  } else {
    if (value.size() > 1 || (value.size() == 1 && value[0] != '0' && value[0] != '1')) {
      return false;
    }
    to[0] = value.empty() ? 0 : static_cast<uint8_t>(value[0] - '0');
  }
  return true;
}

// The record of the row at the reader's position as RecordOfRow makes it, read at once where the
// row and its values are as ReadRecordRow says, *scratch holding the row; the row is taken then.
// False, nothing taken, for any other row.
template <PutTextStore kPut>
bool ReadPlainRecordBy(CsvReader* reader, const CsvColumns& columns, const ValueReading& reading,
                       Cp866Row* scratch, Applicant* record) {
  if (!PeekCp866Row(reader, scratch) || scratch->field_count != columns.of_field.size()) {
    return false;
  }
  // A row of empty fields is the usual reading's to pass over, and so is a value under a column
  // with no name.
  size_t bytes = 0;
  for (size_t f = 0; f < scratch->field_count; ++f) bytes += scratch->fields[f].size();
  if (bytes == 0) return false;
  for (size_t f = columns.named; f < scratch->field_count; ++f) {
    if (!scratch->fields[f].empty()) return false;
  }
  // Each field's store in column order, which may reach into the fields after it, not before.
  uint8_t wide[kApplicantSize + kTextStore];
  const auto put_all = [&]<int... c>(std::integer_sequence<int, c...>) {
    return (PutPlainValue<c, kPut>(columns.field_of[c], reading, *scratch, wide) && ...);
  };
  if (!put_all(std::make_integer_sequence<int, kColumnCount>())) return false;
  std::memcpy(record->bytes, wide, kApplicantSize);
  TakeCp866Row(reader, *scratch);
  return true;
}

bool ReadPlainRecord(CsvReader* reader, const CsvColumns& columns, const ValueReading& reading,
                     Cp866Row* scratch, Applicant* record) {
#if defined(__x86_64__)
  // SSE2 has all that the stores need.
  if (ActiveIsa() >= Isa::kSse2) {
    return ReadPlainRecordBy<scan::sse2::PutPrefix32>(reader, columns, reading, scratch, record);
  }
#endif
  return ReadPlainRecordBy<scan::plain::PutPrefix32>(reader, columns, reading, scratch, record);
}

}  // namespace

bool IsEmptyRow(const CsvRow& row) {
  if (row.field_count != row.fields.size()) return false;  // more fields than are kept
  for (const std::string_view field : row.fields) {
    if (!field.empty()) return false;
  }
  return true;
}

RecordRead ReadRecordRow(CsvReader* reader, const CsvColumns& columns, ValueReading* reading,
                         bool at_once, RecordRow* row, std::vector<ImportError>* errors,
                         CsvError* error) {
  row->line = reader->line;
  row->at_once = at_once && ReadPlainRecord(reader, columns, *reading, &row->plain, &row->record);
  if (row->at_once) return RecordRead::kRecord;
  switch (ReadCsvRow(reader, &row->row, error)) {
    case CsvRead::kRow:
      break;
    case CsvRead::kEnd:
      return RecordRead::kEnd;
    case CsvRead::kError:
      return RecordRead::kError;
  }
  row->line = row->row.line;
  if (IsEmptyRow(row->row)) return RecordRead::kEmpty;
  return RecordOfRow(row->row, columns, reading, &row->record, errors) ? RecordRead::kRecord
                                                                       : RecordRead::kRefused;
}

bool Cp866FromUtf8(std::string_view text, Lacking lacking, std::string* cp866_text,
                   std::string* reason, std::vector<size_t>* replaced_at) {
  cp866_text->clear();
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    char32_t c = 0;
    if (!cp866::NextUtf8(text, &i, &c)) {
      *reason = Tr("not UTF-8 at byte %lld of the value", start + 1);
      return false;
    }
    uint8_t b = 0;
    if (cp866::FromUnicode(c, &b)) {
      cp866_text->push_back(static_cast<char>(b));
      continue;
    }
    std::string_view look_alike;
    const bool has_look_alike = LookAlike(c, &look_alike);
    if (lacking == Lacking::kLookAlike && has_look_alike) {
      replaced_at->push_back(cp866_text->size());
      cp866_text->append(look_alike);
      continue;
    }
    char code[16];
    std::snprintf(code, sizeof(code), "U+%04X", static_cast<unsigned>(c));
    const std::string character = Quoted(text.substr(start, i - start));
    *reason = lacking == Lacking::kRefuseNamingTranslit && has_look_alike
                  ? Tr("%s (%s) is not in CP866 (--translit replaces it)", character, code)
                  : Tr("%s (%s) is not in CP866", character, code);
    return false;
  }
  return true;
}

bool Cp866FromUtf8(std::string_view text, std::string* cp866_text, std::string* reason) {
  return Cp866FromUtf8(text, Lacking::kRefuse, cp866_text, reason, nullptr);
}

int CsvColumnOfName(std::string_view name) {
  const std::string lower = LowerAscii(name);
  for (int c = 0; c < kColumnCount; ++c) {
    if (kColumns[c].name == lower) return c;
  }
  if (lower == kPositionCsvName) return kPositionCsvColumn;
  // The Russian headings, folded once.
  static const std::array<std::string, kColumnCount + 1> kHeadings = [] {
    std::array<std::string, kColumnCount + 1> headings;
    for (int c = 0; c < kColumnCount; ++c) headings[c] = FoldedHeading(kColumns[c].russian);
    headings[kPositionCsvColumn] = FoldedHeading(kPositionCsvRussian);
    return headings;
  }();
  if (name.empty() || name.size() > 64) return -1;
  const std::string folded = FoldedHeading(name);
  for (int c = 0; c <= kColumnCount; ++c) {
    if (kHeadings[c] == folded) return c;
  }
  return -1;
}

std::string_view CsvColumnName(int column) {
  return column == kPositionCsvColumn ? kPositionCsvName : kColumns[column].name;
}

bool DelimiterOfHeader(std::string_view header, char* delimiter) {
  for (const char d : {',', ';', '\t'}) {
    std::vector<std::string_view> names;
    for (size_t start = 0;;) {
      const size_t end = header.find(d, start);
      std::string_view name = header.substr(start, end - start);
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
      }
      names.push_back(name);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    // Empty names at the end stand for no column (cells a spreadsheet left in the header).
    while (!names.empty() && names.back().empty()) names.pop_back();
    // position, of export --positions, is the corrections' column (cli/commands/corrections.h).
    const bool known = std::all_of(names.begin(), names.end(), [](std::string_view name) {
      return CsvColumnOfName(name) >= 0;
    });
    if (known && names.size() >= 2) {
      *delimiter = d;
      return true;
    }
  }
  return false;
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

void AppendRecordRow(const Applicant& record, bool with_deleted, bool deleted, std::string* out) {
  const size_t at = out->size();
  out->resize(at + kMaxRecordRowBytes);
  char* const start = out->data() + at;
  out->resize(at + (PutRecordRow(record, with_deleted, deleted, start) - start));
}

bool ColumnsOfHeader(const CsvRow& header, CsvColumns* columns, std::vector<ImportError>* errors) {
  columns->of_field.clear();
  columns->field_of.fill(-1);
  std::array<bool, kColumnCount> seen{};
  bool good = true;
  // Empty names at the end stand for no column, their cells to be empty; the first name is a
  // column's whatever it is, so that a header of empty names alone is refused.
  columns->named = header.fields.size();
  while (columns->named > 1 && header.fields[columns->named - 1].empty()) --columns->named;
  for (const std::string_view name : header.fields) {
    if (columns->of_field.size() >= columns->named) {
      columns->of_field.push_back(-1);
      continue;
    }
    const int c = ColumnNamed(name);
    if (c < 0) {
      errors->push_back({header.line, Quoted(name), Tr("an unknown column")});
      good = false;
    } else if (seen[c]) {
      errors->push_back({header.line, Quoted(name), Tr("the column comes twice")});
      good = false;
    } else {
      seen[c] = true;
      columns->field_of[c] = static_cast<int>(columns->of_field.size());
    }
    columns->of_field.push_back(c);
  }
  if (header.field_count > header.fields.size()) {
    errors->push_back(
        {header.line, "", Tr("%lld columns, more than there are", header.field_count)});
    good = false;
  }
  return good;
}

bool RecordOfRow(const CsvRow& row, const CsvColumns& columns, ValueReading* reading,
                 Applicant* record, std::vector<ImportError>* errors) {
  const size_t width = columns.of_field.size();
  if (row.field_count != width) {
    errors->push_back(
        {row.line, "",
         TrN("%lld field where the header has %lld", "%lld fields where the header has %lld",
             static_cast<int64_t>(row.field_count), row.field_count, width)});
    return false;
  }
  *record = Applicant{};
  bool good = true;
  std::string reason;
  std::string value;
  for (size_t f = 0; f < width; ++f) {
    const std::string_view field = row.fields[f];
    if (columns.of_field[f] < 0) {
      if (!field.empty()) {
        errors->push_back(
            {row.line, "", Tr("field %lld: %s under a column with no name", f + 1, Shown(field))});
        good = false;
      }
      continue;
    }
    const Column& column = kColumns[columns.of_field[f]];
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
      ok = ReadTextInto(field, TextField{column.offset, column.capacity}, reading, record, &value,
                        &reason);
    }
    if (!ok) {
      errors->push_back({row.line, std::string(column.name), reason,
                         column.kind == Kind::kText && !IsUtf8(field)});
      good = false;
    }
  }
  return good;
}

bool RecordOfRow(const CsvRow& row, const CsvColumns& columns, bool cut, Applicant* record,
                 std::vector<ImportError>* errors) {
  ValueReading reading;
  reading.cut = cut;
  return RecordOfRow(row, columns, &reading, record, errors);
}

std::vector<Applicant> RecordsFromCsv(std::string_view text, char delimiter, ValueReading* reading,
                                      std::vector<ImportError>* errors) {
  errors->clear();
  CsvReader reader = CsvTextReader(text);
  reader.delimiter = delimiter;
  CsvRow row;
  CsvError csv_error;
  CsvColumns columns;
  std::vector<Applicant> records;
  switch (ReadCsvRow(&reader, &row, &csv_error)) {
    case CsvRead::kRow:
      if (!ColumnsOfHeader(row, &columns, errors)) return {};
      break;
    case CsvRead::kEnd:
      errors->push_back({1, "", Tr("no header line")});
      return {};
    case CsvRead::kError:
      errors->push_back({csv_error.line, "", csv_error.reason});
      return {};
  }
  RecordRow record;
  for (;;) {
    const RecordRead got =
        ReadRecordRow(&reader, columns, reading, true, &record, errors, &csv_error);
    if (got == RecordRead::kEnd) break;
    if (got == RecordRead::kError) {
      errors->push_back({csv_error.line, "", csv_error.reason});
      break;
    }
    if (got == RecordRead::kRecord && errors->empty()) records.push_back(record.record);
  }
  if (!errors->empty()) records.clear();
  return records;
}

std::vector<Applicant> RecordsFromCsv(std::string_view text, bool cut,
                                      std::vector<ImportError>* errors) {
  ValueReading reading;
  reading.cut = cut;
  return RecordsFromCsv(text, ',', &reading, errors);
}

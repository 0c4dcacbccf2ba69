/*
 * Reads CSV row by row from a source of bytes, and writes fields and rows as CSV. ReadCsvRow looks
 * ahead through Peek and PeekSecond, which call Refill when the buffer runs out, so a field or a
 * line end may straddle two reads. Position, line number and the stopped flag live in the reader
 * between calls; once stopped is set, each later call returns kError. To the lookahead helpers a
 * failed source looks like the end of the input, so ReadCsvRow tests stopped before it trusts that
 * end.
 */
#include "cli/csv.h"

#include <algorithm>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr int64_t kReadSize = 64 * 1024;

// Reads more of the source into the buffer, dropping what was taken. False at the end of the
// input or when the source fails (then reader->stopped, with *error set).
bool Refill(CsvReader* r, CsvError* error) {
  // Once the source has returned 0 or less it is not called again.
  if (r->ended) return false;
  r->buffer.erase(0, r->pos);
  r->pos = 0;
  const size_t had = r->buffer.size();
  // Grown by a full read, then cut to what arrived: 1 byte kept and 100 read leave 101. A negative
  // n counts as 0, so the bytes kept survive a failure.
  r->buffer.resize(had + kReadSize);
  const int64_t n = r->source(r->buffer.data() + had, kReadSize);
  r->buffer.resize(had + static_cast<size_t>(std::max<int64_t>(n, 0)));
  if (n > 0) return true;
  r->ended = true;
  if (n < 0) {
    r->stopped = true;
    *error = {r->line, "the input cannot be read", true};
  }
  return false;
}

// The next byte, not taken; false at the end of the input.
inline bool Peek(CsvReader* r, CsvError* error, char* c) {
  if (r->pos == r->buffer.size() && !Refill(r, error)) return false;
  *c = r->buffer[r->pos];
  return true;
}

// The byte after the next one, not taken; false at the end of the input.
bool PeekSecond(CsvReader* r, CsvError* error, char* c) {
  // Refill drops only what stands before pos, so a CR that is last in the buffer is kept while the
  // byte after it is fetched.
  while (r->pos + 1 >= r->buffer.size()) {
    if (!Refill(r, error)) return false;
  }
  *c = r->buffer[r->pos + 1];
  return true;
}

// True when a line end (LF, or CR LF) stands at the reader's position.
bool AtLineEnd(CsvReader* r, CsvError* error, char c) {
  if (c == '\n') return true;
  char next = 0;
  // A CR without an LF after it ends no line and stays a byte of the field.
  return c == '\r' && PeekSecond(r, error, &next) && next == '\n';
}

// Takes the line end at the position.
void TakeLineEnd(CsvReader* r) {
  // Call only where AtLineEnd was true: any byte but LF is taken for the CR of a CR LF, and two
  // bytes are passed.
  r->pos += r->buffer[r->pos] == '\n' ? 1 : 2;
  ++r->line;
}

CsvRead Stop(CsvReader* r, CsvError* error, int64_t line, std::string reason) {
  r->stopped = true;
  *error = {line, std::move(reason), false};
  return CsvRead::kError;
}

}  // namespace

CsvRead ReadCsvRow(CsvReader* r, CsvRow* row, CsvError* error) {
  row->fields.clear();
  row->field_count = 0;
  if (r->stopped) return CsvRead::kError;
  if (!r->started) {
    r->started = true;
    // The source may give fewer bytes at a time than the mark has, so reading goes on until it can
    // be compared or the input ends.
    while (r->buffer.size() - r->pos < kByteOrderMark.size() && Refill(r, error)) {
    }
    if (r->stopped) return CsvRead::kError;
    if (std::string_view(r->buffer).substr(r->pos, kByteOrderMark.size()) == kByteOrderMark) {
      r->pos += kByteOrderMark.size();
    }
  }
  char c = 0;
  // Wholly empty lines hold no row.
  while (Peek(r, error, &c) && AtLineEnd(r, error, c)) TakeLineEnd(r);
  if (r->stopped) return CsvRead::kError;
  if (!Peek(r, error, &c)) return r->stopped ? CsvRead::kError : CsvRead::kEnd;
  row->line = r->line;
  size_t row_bytes = 0;
  const auto too_long = [&](size_t field_bytes) {
    return field_bytes > r->max_field_bytes || row_bytes > r->max_row_bytes;
  };
  const auto limit_reason = [&](size_t field_bytes) {
    return field_bytes > r->max_field_bytes
               ? "a field of more than " + std::to_string(r->max_field_bytes) +
                     " bytes; the rest of the input is not read"
               : "a row of more than " + std::to_string(r->max_row_bytes) +
                     " bytes; the rest of the input is not read";
  };
  for (;;) {
    std::string field;
    // Fields past max_fields are counted but not stored: with a limit of 2, the row a,b,c gives
    // two fields and a field_count of 3.
    const bool keep = row->field_count < r->max_fields;
    size_t field_bytes = 0;
    const auto put = [&](char b) {
      ++field_bytes;
      ++row_bytes;
      if (keep && field_bytes <= r->max_field_bytes) field.push_back(b);
    };
    if (Peek(r, error, &c) && c == '"') {
      const int64_t opened_on = r->line;
      ++r->pos;
      ++row_bytes;
      for (;;) {
        if (!Peek(r, error, &c)) {
          if (r->stopped) return CsvRead::kError;
          return Stop(r, error, opened_on, "a quoted field is not closed");
        }
        ++r->pos;
        if (c == '"') {
          char next = 0;
          // A doubled quote puts one quote into the field, so "a""b" reads as a"b; a quote before
          // anything else closes the field.
          if (Peek(r, error, &next) && next == '"') {
            ++r->pos;
            put('"');
          } else {
            if (r->stopped) return CsvRead::kError;
            break;
          }
        } else {
          // Keeps later line numbers right, while row->line still names the line where the row
          // began.
          if (c == '\n') ++r->line;
          put(c);
        }
        if (too_long(field_bytes)) return Stop(r, error, row->line, limit_reason(field_bytes));
      }
      if (Peek(r, error, &c) && c != ',' && !AtLineEnd(r, error, c)) {
        return Stop(r, error, r->line,
                    "a closing quote is followed by more than a comma or a line end");
      }
      if (r->stopped) return CsvRead::kError;
    } else {
      while (Peek(r, error, &c) && c != ',' && !AtLineEnd(r, error, c)) {
        if (c == '"')
          return Stop(r, error, r->line, "a quote inside a field that does not begin with one");
        ++r->pos;
        put(c);
        if (too_long(field_bytes)) return Stop(r, error, row->line, limit_reason(field_bytes));
      }
      if (r->stopped) return CsvRead::kError;
    }
    if (keep) row->fields.push_back(std::move(field));
    ++row->field_count;
    if (Peek(r, error, &c) && c == ',') {
      ++r->pos;
      ++row_bytes;
      if (too_long(0)) return Stop(r, error, row->line, limit_reason(0));
      if (!Peek(r, error, &c)) {  // a comma at the very end: one more empty field
        if (r->stopped) return CsvRead::kError;
        if (row->field_count < r->max_fields) row->fields.emplace_back();
        ++row->field_count;
        break;
      }
      continue;
    }
    if (r->stopped) return CsvRead::kError;
    // Only a line end or the end of the input can stand here, as both branches above stop at
    // nothing else but a comma.
    if (Peek(r, error, &c)) TakeLineEnd(r);
    break;
  }
  return CsvRead::kRow;
}

CsvReader CsvTextReader(std::string_view text) {
  CsvReader reader;
  // Holds a view, not a copy, so the text must outlive the reader. At the end n is 0, which Refill
  // takes as the end of the input.
  reader.source = [text, at = size_t{0}](char* bytes, int64_t size) mutable -> int64_t {
    const size_t n = std::min(text.size() - at, static_cast<size_t>(size));
    std::copy_n(text.data() + at, n, bytes);
    at += n;
    return static_cast<int64_t>(n);
  };
  return reader;
}

bool ParseCsv(std::string_view text, std::vector<CsvRow>* rows, CsvError* error) {
  rows->clear();
  CsvReader reader = CsvTextReader(text);
  CsvRow row;
  for (;;) {
    switch (ReadCsvRow(&reader, &row, error)) {
      case CsvRead::kRow:
        // Copied, because the next read clears row. Rows read before an error stay in *rows.
        rows->push_back(row);
        continue;
      case CsvRead::kEnd:
        return true;
      case CsvRead::kError:
        return false;
    }
  }
}

void AppendCsvField(std::string_view field, std::string* out) {
  // A field without these bytes goes out as it is; otherwise it is quoted, so 5" becomes "5""".
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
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

void AppendCsvRow(const std::vector<std::string>& fields, std::string* out) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out->push_back(',');
    AppendCsvField(fields[i], out);
  }
  out->append("\r\n");
}

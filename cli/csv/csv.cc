#include "cli/csv/csv.h"

#include <algorithm>
#include <cstring>

#include "cli/language/language.h"
#include "text/isa.h"
#include "text/scan.h"
#include "text/scan_sse2.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kDosEnd = '\x1A';  // Ctrl-Z
constexpr size_t kReadSize = size_t{64} * 1024;
// The bytes a scan looks at in one step, which may lie past the sentinel after the bytes read.
constexpr size_t kScanStep = 16;
static_assert(kCsvPastSentinel >= kScanStep);

// The offset of the first byte from p + i on that is a, b, c or d. REQUIRES: one of them stands
// at or after p + i, and kScanStep bytes from there on may be read. SSE2 has all that this scan
// and ReadPlainRow's need: its kernels serve every instruction set from SSE2 on.
size_t ScanFor(const char* p, size_t i, char a, char b, char c, char d) {
#if defined(__x86_64__)
  if (ActiveIsa() >= Isa::kSse2) return scan::sse2::ScanFor(p, i, a, b, c, d);
#endif
  return scan::plain::ScanFor(p, i, a, b, c, d);
}

// Makes room for kReadSize bytes after those held, keeping those from pos on, which move to the
// start; the sentinel after them is left for the caller to put.
void MakeRoom(CsvReader* r) {
  const size_t kept = r->size - r->pos;
  if (r->capacity >= kept + kReadSize) {
    if (r->pos > 0) std::memmove(r->bytes.get(), r->bytes.get() + r->pos, kept);
  } else {
    const size_t capacity = std::max(2 * r->capacity, kept + kReadSize);
    // Zeroed, so that a scan's look past the sentinel reads only bytes that were written.
    auto bytes = std::make_unique<char[]>(capacity + 1 + kCsvPastSentinel);
    if (kept > 0) std::memcpy(bytes.get(), r->bytes.get() + r->pos, kept);
    r->bytes = std::move(bytes);
    r->capacity = capacity;
  }
  r->pos = 0;
  r->size = kept;
}

// Reads more of the source after the bytes held, dropping what was taken: the bytes from pos on
// move to the start. False at the end of the input or when the source fails (then
// reader->stopped, with *error set).
bool Refill(CsvReader* r, CsvError* error) {
  if (r->ended) return false;
  MakeRoom(r);
  const int64_t n = r->source(r->bytes.get() + r->size, static_cast<int64_t>(kReadSize));
  if (n > 0) r->size += static_cast<size_t>(n);
  r->bytes[r->size] = '\n';
  if (n > 0) return true;
  r->ended = true;
  if (n < 0) {
    r->stopped = true;
    *error = {r->line, Tr("the input cannot be read"), true};
  }
  return false;
}

// Passes over a byte order mark at the very start of the input, once. False when the source
// fails.
bool Begin(CsvReader* r, CsvError* error) {
  if (r->started) return !r->stopped;
  r->started = true;
  while ((r->bytes == nullptr || r->size - r->pos < kByteOrderMark.size()) && Refill(r, error)) {
  }
  if (r->stopped) return false;
  if (std::string_view(r->bytes.get() + r->pos, r->size - r->pos).starts_with(kByteOrderMark)) {
    r->pos += kByteOrderMark.size();
    r->byte_order_mark = true;
  }
  return true;
}

// Why a quoted field's end is wrong: more than the delimiter or a line end after it.
std::string AfterClosingQuote(char delimiter) {
  switch (delimiter) {
    case ';':
      return Tr("a closing quote is followed by more than a semicolon or a line end");
    case '\t':
      return Tr("a closing quote is followed by more than a tab or a line end");
    case ',':
      return Tr("a closing quote is followed by more than a comma or a line end");
  }
  return Tr("a closing quote is followed by more than the delimiter or a line end");
}

CsvRead Stop(CsvReader* r, CsvError* error, int64_t line, std::string reason) {
  r->stopped = true;
  *error = {line, std::move(reason), false};
  return CsvRead::kError;
}

// The bytes of a field at which a limit is passed, row_bytes of its row being taken before it:
// the first byte past max_field_bytes, or past max_row_bytes for the row; at least 1, since only
// a byte put into the field passes one.
size_t FieldLimit(const CsvReader* r, size_t row_bytes) {
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  const size_t field = r->max_field_bytes == kNone ? kNone : r->max_field_bytes + 1;
  size_t row = 0;
  if (r->max_row_bytes == kNone) {
    row = kNone;
  } else if (row_bytes <= r->max_row_bytes) {
    row = r->max_row_bytes + 1 - row_bytes;
  }
  return std::max<size_t>(1, std::min(field, row));
}

// Why the reading stops when a field has come to field_bytes bytes and passed a limit.
std::string LimitReason(const CsvReader* r, size_t field_bytes) {
  return field_bytes > r->max_field_bytes
             ? Tr("a field of more than %lld bytes; the rest of the input is not read",
                  r->max_field_bytes)
             : Tr("a row of more than %lld bytes; the rest of the input is not read",
                  r->max_row_bytes);
}

// The reading of one row: every offset is from the row's start, where pos stays until the row
// is whole, so that more bytes read (which move the row to the start of the bytes) leave the
// offsets as they were.
struct RowReading {
  CsvReader* r;
  CsvError* error;

  char* Base() const { return r->bytes.get() + r->pos; }
  size_t Held() const { return r->size - r->pos; }
  // True when the byte at offset at is there, reading more for it when needed; false at the end
  // of the input or when the source fails.
  bool Have(size_t at) const {
    while (at >= Held()) {
      if (!Refill(r, error)) return false;
    }
    return true;
  }
};

// Reads the row at pos at once where it is plain: whole in the bytes held and ended by a line
// end, no line break, doubled quote or CR in its quotes, each quote one that opens or closes a
// field, within the limits. False, nothing taken, for any other row, which the reading byte by
// byte then takes as it is. Most rows are plain: the marks of 16 bytes at a time are the ends
// of their fields and their quotes.
template <uint32_t (*MarksOf16)(const char*, char, char, char, char)>
bool ReadPlainRowBy(CsvReader* r, CsvRow* row) {
  constexpr size_t kNone = std::numeric_limits<size_t>::max();
  const char* const base = r->bytes.get() + r->pos;
  const size_t held = r->size - r->pos;
  const char delimiter = r->delimiter;
  size_t start = 0;       // of the field being read
  size_t closed = kNone;  // where the closing quote of the field stands, when it is quoted
  bool quoted = false;    // between a field's quotes
  for (size_t block = 0; block <= held; block += kScanStep) {
    // The sentinel after the bytes held is a mark, the first past them.
    for (unsigned bits = MarksOf16(base + block, delimiter, '"', '\r', '\n'); bits != 0;
         bits &= bits - 1) {
      const size_t at = block + static_cast<size_t>(__builtin_ctz(bits));
      const char c = base[at];
      // The row's bytes so far, at least as many as the limit counts.
      if (at > r->max_row_bytes) return false;
      if (quoted) {
        if (c == '\n' || c == '\r') return false;  // a line break in quotes, or the sentinel
        if (c != '"') continue;                    // a delimiter in quotes
        if (at + 1 >= held || base[at + 1] == '"') return false;
        quoted = false;
        closed = at;
        continue;
      }
      if (c == '"') {
        if (at != start) return false;  // a quote inside a field, or after a closing one
        quoted = true;
        continue;
      }
      // The delimiter, a CR or LF ends the field, right after its closing quote if it has one.
      std::string_view field(base + start, at - start);
      if (closed != kNone) {
        if (at != closed + 1) return false;
        field = std::string_view(base + start + 1, closed - start - 1);
      }
      if (field.size() > r->max_field_bytes) return false;
      if (c == delimiter) {
        if (row->field_count < r->max_fields) row->fields.push_back(field);
        ++row->field_count;
        start = at + 1;
        closed = kNone;
        continue;
      }
      // The sentinel itself, or a CR before it: the row may go on in bytes not read yet (an LF
      // after the CR, of the same line end).
      if (at + (c == '\r') >= held) return false;
      const size_t end = at + 1 + (c == '\r' && base[at + 1] == '\n');
      if (row->field_count < r->max_fields) row->fields.push_back(field);
      ++row->field_count;
      r->pos += end;
      ++r->line;
      return true;
    }
    if (block > r->max_row_bytes) return false;
  }
  return false;
}

bool ReadPlainRow(CsvReader* r, CsvRow* row) {
#if defined(__x86_64__)
  if (ActiveIsa() >= Isa::kSse2) return ReadPlainRowBy<scan::sse2::MarksOf16>(r, row);
#endif
  return ReadPlainRowBy<scan::plain::MarksOf16>(r, row);
}

}  // namespace

ByteSource WithoutDosEnd(ByteSource source) {
  return [source = std::move(source), held = false](char* bytes, int64_t size) mutable {
    int64_t got = 0;
    for (;;) {
      if (held) {
        bytes[got++] = kDosEnd;
        held = false;
      }
      const int64_t n = source(bytes + got, size - got);
      if (n < 0) return n;
      if (n == 0) return int64_t{0};  // the end: a Ctrl-Z held back, got's one byte, is left out
      got += n;
      if (bytes[got - 1] != kDosEnd) return got;
      // Held back until the source says whether it ends there.
      held = true;
      if (--got > 0) return got;
    }
  };
}

CsvRead ReadCsvRow(CsvReader* r, CsvRow* row, CsvError* error) {
  row->fields.clear();
  row->field_count = 0;
  if (r->stopped || !Begin(r, error)) return CsvRead::kError;
  const RowReading in{r, error};
  // Wholly empty lines hold no row.
  for (;;) {
    if (!in.Have(0)) return r->stopped ? CsvRead::kError : CsvRead::kEnd;
    const char c = in.Base()[0];
    size_t line_end = 0;
    if (c == '\n') {
      line_end = 1;
    } else if (c == '\r') {
      line_end = in.Have(1) && in.Base()[1] == '\n' ? 2 : 1;
    }
    if (r->stopped) return CsvRead::kError;
    if (line_end == 0) break;
    r->pos += line_end;
    ++r->line;
  }
  row->line = r->line;
  if (ReadPlainRow(r, row)) return CsvRead::kRow;
  row->fields.clear();
  row->field_count = 0;
  r->spans.clear();
  const char delimiter = r->delimiter;
  size_t i = 0;  // the next byte
  size_t row_bytes = 0;
  for (;;) {
    const bool keep = row->field_count < r->max_fields;
    size_t start = 0;
    size_t length = 0;
    if (in.Have(i) && in.Base()[i] == '"') {
      const int64_t opened_on = r->line;
      ++i;
      ++row_bytes;
      const size_t limit = FieldLimit(r, row_bytes);
      start = i;
      size_t to = i;  // where the field's next byte goes: behind i after a doubled quote
      for (;;) {
        const size_t stop = ScanFor(in.Base(), i, '"', '\n', '\r', '"');
        if (to != i) std::memmove(in.Base() + to, in.Base() + i, stop - i);
        to += stop - i;
        i = stop;
        if (to - start >= limit) return Stop(r, error, row->line, LimitReason(r, limit));
        if (i == in.Held()) {
          if (in.Have(i)) continue;
          if (r->stopped) return CsvRead::kError;
          return Stop(r, error, opened_on, Tr("a quoted field is not closed"));
        }
        if (in.Base()[i] == '\n' || in.Base()[i] == '\r') {
          // A line break in quotes is a byte of the field; a CR alone counts as a line, as a
          // CR LF does once, at its LF.
          const char c = in.Base()[i];
          if (c == '\n' || !in.Have(i + 1) || in.Base()[i + 1] != '\n') ++r->line;
          in.Base()[to++] = c;
          ++i;
        } else if (in.Have(i + 1) && in.Base()[i + 1] == '"') {
          in.Base()[to++] = '"';
          i += 2;
        } else {
          if (r->stopped) return CsvRead::kError;
          ++i;  // the closing quote
          break;
        }
        if (to - start >= limit) return Stop(r, error, row->line, LimitReason(r, limit));
      }
      length = to - start;
      // The byte after the field is ASCII, as after any other field: a quote (the closing one,
      // or one over the bytes that the doubled quotes left behind).
      in.Base()[to] = '"';
      row_bytes += length;
      if (in.Have(i)) {
        const char c = in.Base()[i];
        if (c != delimiter && c != '\n' && c != '\r') {
          return Stop(r, error, r->line, AfterClosingQuote(delimiter));
        }
      }
      if (r->stopped) return CsvRead::kError;
    } else {
      if (r->stopped) return CsvRead::kError;
      const size_t limit = FieldLimit(r, row_bytes);
      start = i;
      for (;;) {
        i = ScanFor(in.Base(), i, delimiter, '"', '\r', '\n');
        if (i - start >= limit) return Stop(r, error, row->line, LimitReason(r, limit));
        if (i == in.Held()) {
          if (in.Have(i)) continue;
          if (r->stopped) return CsvRead::kError;
          break;  // the end of the input ends the field
        }
        const char c = in.Base()[i];
        if (c == '"') {
          return Stop(r, error, r->line, Tr("a quote inside a field that does not begin with one"));
        }
        break;  // the delimiter, LF or CR
      }
      length = i - start;
      row_bytes += length;
    }
    if (keep) r->spans.emplace_back(start, length);
    ++row->field_count;
    if (in.Have(i) && in.Base()[i] == delimiter) {
      ++i;
      ++row_bytes;
      if (row_bytes > r->max_row_bytes) return Stop(r, error, row->line, LimitReason(r, 0));
      if (!in.Have(i)) {  // a delimiter at the very end: one more empty field
        if (r->stopped) return CsvRead::kError;
        if (row->field_count < r->max_fields) r->spans.emplace_back(i, 0);
        ++row->field_count;
        break;
      }
      continue;
    }
    if (r->stopped) return CsvRead::kError;
    if (in.Have(i)) {  // the line end: LF, CR LF or a CR alone
      const bool crlf = in.Base()[i] == '\r' && in.Have(i + 1) && in.Base()[i + 1] == '\n';
      if (r->stopped) return CsvRead::kError;
      i += crlf ? 2 : 1;
      ++r->line;
    }
    break;
  }
  const char* const base = in.Base();
  for (const auto& [start, length] : r->spans) row->fields.emplace_back(base + start, length);
  r->pos += i;
  return CsvRead::kRow;
}

std::string_view PeekFirstLine(CsvReader* r, CsvError* error) {
  if (r->stopped || !Begin(r, error)) return {};
  size_t end = std::string_view::npos;
  for (;;) {
    const std::string_view rest(r->bytes.get() + r->pos, r->size - r->pos);
    end = rest.find_first_of("\r\n");
    if (end != std::string_view::npos || rest.size() > r->max_row_bytes || r->ended) break;
    if (!Refill(r, error) && r->stopped) return {};
  }
  const std::string_view line =
      std::string_view(r->bytes.get() + r->pos, r->size - r->pos).substr(0, end);
  return line.substr(0, r->max_row_bytes);
}

CsvReader CsvTextReader(std::string_view text) {
  CsvReader reader;
  reader.source = [text, at = size_t{0}](char* bytes, int64_t size) mutable -> int64_t {
    const size_t n = std::min(text.size() - at, static_cast<size_t>(size));
    std::copy_n(text.data() + at, n, bytes);
    at += n;
    return static_cast<int64_t>(n);
  };
  return reader;
}

bool ParseCsv(std::string_view text, std::vector<ParsedCsvRow>* rows, CsvError* error) {
  rows->clear();
  CsvReader reader = CsvTextReader(text);
  CsvRow row;
  for (;;) {
    switch (ReadCsvRow(&reader, &row, error)) {
      case CsvRead::kRow:
        rows->push_back({row.line, std::vector<std::string>(row.fields.begin(), row.fields.end()),
                         row.field_count});
        continue;
      case CsvRead::kEnd:
        return true;
      case CsvRead::kError:
        return false;
    }
  }
}

void AppendCsvField(std::string_view field, std::string* out) {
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

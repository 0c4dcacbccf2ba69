// CSV as RFC 4180 has it, over bytes: fields parted by commas, rows ended by CR LF (LF alone, and
// CR alone as classic Mac OS ended lines, are taken on input), a field in double quotes when it
// holds a comma, a quote or a line break, a quote inside one written twice. Read as a stream, a row
// at a time, holding no more than one row, within limits that the reader is given, with a semicolon
// or a tab in the comma's place when the reader is told so. A row's fields are views into the bytes
// read (a quoted one's doubled quotes made single there): no string is made for them. Most rows,
// those of an export, can also be read split and converted to CP866 at once (PeekCp866Row); every
// other row goes the usual way, which alone says what is wrong with one. Pure: the bytes come from
// the reader's source.
#ifndef VERMOLA_CLI_CSV_CSV_H_
#define VERMOLA_CLI_CSV_CSV_H_

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/encodings/encoding.h"

// The bytes after the sentinel that ends a reader's bytes (an LF, below) that its scans may read.
inline constexpr size_t kCsvPastSentinel = 128;

// A CSV input being read. The limits bound what one row may take: a field of more than
// max_field_bytes or a row of more than max_row_bytes ends the reading with an error, found as
// soon as the limit is passed, the rest never read; of the fields of a row, the first max_fields
// are kept and the others only counted.
struct CsvReader {
  ByteSource source;  // where the reader's bytes come from
  size_t max_field_bytes = std::numeric_limits<size_t>::max();
  size_t max_row_bytes = std::numeric_limits<size_t>::max();
  size_t max_fields = std::numeric_limits<size_t>::max();
  char delimiter = ',';  // between the fields: ',' ';' or '\t'

  // Invariant: bytes[pos..size) are the bytes read from the source and not yet taken, and
  // bytes[size] is an LF that the source did not give, with kCsvPastSentinel bytes of room from it
  // on: the scans for the bytes that end a field look 16, 32 or 64 bytes at a time and stop there
  // at the latest.
  std::unique_ptr<char[]> bytes;
  size_t capacity = 0;  // of bytes, the room after the LF not counted
  size_t size = 0;
  size_t pos = 0;
  bool ended = false;            // the source said there is no more
  bool started = false;          // a byte order mark at the start has been looked for
  bool byte_order_mark = false;  // and found
  bool stopped = false;          // an error ended the reading
  int64_t line = 1;              // the line where the next byte stands
  std::vector<std::pair<size_t, size_t>> spans;  // scratch: the fields of a row being read
};

// One row as read, with the line of the input where it begins (1 for the first). The fields are
// views into the reader's bytes, good until the next call on the reader; the kCsvPastSentinel bytes
// after each may be read too (whatever they are), as cp866::FromUtf8Whole reads them.
struct CsvRow {
  int64_t line = 0;
  std::vector<std::string_view> fields;  // the first max_fields of them
  size_t field_count = 0;                // all of them
};

// Why the input is not CSV or cannot be read on, and the line where that was found.
struct CsvError {
  int64_t line = 0;
  std::string reason;
  bool input_failed = false;  // the source failed; the reason is the caller's to give
};

enum class CsvRead { kRow, kEnd, kError };

// The bytes of source but a Ctrl-Z that is its very last byte, as DOS ended a text file: a byte
// that no row holds. REQUIRES: the reader asks for 2 bytes or more at a time.
ByteSource WithoutDosEnd(ByteSource source);

// Reads the next row into *row, passing over wholly empty lines and a UTF-8 byte order mark at
// the start. A row ends at LF, CR LF or a CR alone outside quotes (the last one may lack it);
// inside quotes every byte is kept as it stands, line breaks included. kError,
// with *error set, when a quoted field is not closed, a quote stands inside an unquoted field or
// right after a closing quote, a limit is passed, or the source fails; every later call then gives
// kError too.
CsvRead ReadCsvRow(CsvReader* reader, CsvRow* row, CsvError* error);

// A row split and converted to CP866 at once by PeekCp866Row: its fields, views into text, and
// the bytes of the input it takes, its line end included.
struct Cp866Row {
  static constexpr size_t kMostBytes = 512;  // of the row; longer ones go the usual way
  static constexpr size_t kMostFields = 16;
  std::string_view fields[kMostFields];
  size_t field_count = 0;
  size_t input_bytes = 0;
  char text[kMostBytes + 64];
};

// Reads the row at the reader's position at once, without taking it, where that row is plain
// and simple: whole in the bytes held and ended by LF or CR LF, no line break, doubled quote or
// other CR in it, each quote one that opens or closes a field, within the reader's limits, at most
// Cp866Row::kMostFields fields and kMostBytes bytes, and its bytes only ASCII, the letters of the
// Russian alphabet and "№" in UTF-8 (text/scan.h): its fields as ReadCsvRow would give
// them, but in CP866, into *row, and true. TakeCp866Row then takes it. False, *row of no use, for
// every other row, at the start of the input (before the first ReadCsvRow) and at a wholly empty
// line: ReadCsvRow reads those as ever. Made in cli/csv/csv_at_once.cc, by the kernels of the
// instruction set that ActiveIsa() names (text/isa.h), every one of which reads the same rows.
bool PeekCp866Row(const CsvReader* reader, Cp866Row* row);

// Takes the row that PeekCp866Row read: the next ReadCsvRow reads the row after it.
void TakeCp866Row(CsvReader* reader, const Cp866Row& row);

// The first line of the input as it stands (up to its first CR or LF), its line end left out and a
// UTF-8 byte order mark at its start passed over, without taking it: the next ReadCsvRow reads it
// again. Cut to its first max_row_bytes bytes when longer; empty at the end of the input or when
// the source fails (then reader->stopped, with *error set). The view lasts until the next call on
// the reader.
std::string_view PeekFirstLine(CsvReader* reader, CsvError* error);

// A reader over the bytes of text, which must outlive it; no limits.
CsvReader CsvTextReader(std::string_view text);

// A row of ParseCsv, its fields copied out of the reader.
struct ParsedCsvRow {
  int64_t line = 0;
  std::vector<std::string> fields;
  size_t field_count = 0;
};

// Splits the whole of text into rows, as ReadCsvRow reads them. Returns false with *error set
// at the first error, the rows before it in *rows.
[[nodiscard]] bool ParseCsv(std::string_view text, std::vector<ParsedCsvRow>* rows,
                            CsvError* error);

// Appends field to *out, quoted when it must be.
void AppendCsvField(std::string_view field, std::string* out);

// Appends the fields parted by commas, and CR LF.
void AppendCsvRow(const std::vector<std::string>& fields, std::string* out);

#endif  // VERMOLA_CLI_CSV_CSV_H_

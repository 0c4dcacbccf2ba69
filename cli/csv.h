// CSV as RFC 4180 has it, over bytes: fields parted by commas, rows ended by CR LF (LF alone is
// taken on input), a field in double quotes when it holds a comma, a quote or a line break, a
// quote inside one written twice. Pure: no files, no character set.
#ifndef VERMOLA_CLI_CSV_H_
#define VERMOLA_CLI_CSV_H_

#include <string>
#include <string_view>
#include <vector>

// One row as read, with the line of the input where it begins (1 for the first).
struct CsvRow {
  int64_t line = 0;
  std::vector<std::string> fields;
};

// Why the input is not CSV, and the line where that was found.
struct CsvError {
  int64_t line = 0;
  std::string reason;
};

// Reads the row that starts at *pos of text into *row and moves *pos past it, *line being the
// line where *pos stands (1 at the start); wholly empty lines before the row are passed over.
// Returns false at the end of text with *error's reason empty, or with *error set when the input
// is not CSV (as ParseCsv). The caller passes over a byte order mark first.
[[nodiscard]] bool NextCsvRow(std::string_view text, size_t* pos, int64_t* line, CsvRow* row,
                              CsvError* error);

// text without a UTF-8 byte order mark at its start.
std::string_view WithoutByteOrderMark(std::string_view text);

// Splits text into rows. A UTF-8 byte order mark at the start is passed over; a row ends at LF
// or CR LF outside quotes (the last one may lack it); inside quotes every byte is kept as it
// stands, line breaks included. Lines that are wholly empty are passed over. Returns false with
// *error set when a quoted field is not closed, or a quote stands inside an unquoted field or
// right after a closing quote.
[[nodiscard]] bool ParseCsv(std::string_view text, std::vector<CsvRow>* rows, CsvError* error);

// Appends field to *out, quoted when it must be.
void AppendCsvField(std::string_view field, std::string* out);

// Appends the fields parted by commas, and CR LF.
void AppendCsvRow(const std::vector<std::string>& fields, std::string* out);

#endif  // VERMOLA_CLI_CSV_H_

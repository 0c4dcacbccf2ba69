// The rows of a CSV under its header read as the import reads them (ReadRecordRow), with the rows
// read at once or the usual way alone, written down so that the two can be compared: for the
// tests and the fuzz target of the reading at once.
#ifndef VERMOLA_TESTS_SUPPORT_ROWS_READ_H_
#define VERMOLA_TESTS_SUPPORT_ROWS_READ_H_

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv/csv.h"
#include "cli/csv/csv_records.h"
#include "data/record/applicant.h"

// What reading the rows gave, row by row: each record's line and bytes, each fault, how the
// reading ended and how many look-alikes were put; and how many rows were read at once.
struct RowsRead {
  std::vector<std::string> log;
  int64_t replaced = 0;
  int64_t guarded = 0;
  int64_t at_once = 0;
};

// Reads the rows of text, its first line the header, given to the reader in pieces of piece
// bytes, within the import's limits; at_once says whether to read rows at once where they are
// plain, as the import does.
inline RowsRead ReadRowsOf(std::string_view text, char delimiter, ValueReading reading,
                           bool at_once, size_t piece) {
  RowsRead read;
  CsvReader reader;
  reader.source = [text, piece, at = size_t{0}](char* bytes, int64_t size) mutable -> int64_t {
    const size_t n = std::min({piece, text.size() - at, static_cast<size_t>(size)});
    text.copy(bytes, n, at);
    at += n;
    return static_cast<int64_t>(n);
  };
  reader.delimiter = delimiter;
  reader.max_field_bytes = 1024;
  reader.max_fields = kMaxCsvColumns + 2;
  CsvRow header;
  CsvError csv_error;
  CsvColumns columns;
  std::vector<ImportError> errors;
  if (ReadCsvRow(&reader, &header, &csv_error) != CsvRead::kRow ||
      !ColumnsOfHeader(header, &columns, &errors)) {
    read.log.push_back("no header");
    return read;
  }
  RecordRow row;
  for (;;) {
    errors.clear();
    const RecordRead got =
        ReadRecordRow(&reader, columns, &reading, at_once, &row, &errors, &csv_error);
    if (got == RecordRead::kEnd) break;
    if (got == RecordRead::kError) {
      read.log.push_back("error " + std::to_string(csv_error.line) + " " + csv_error.reason);
      break;
    }
    if (got == RecordRead::kEmpty) {
      read.log.push_back(std::to_string(row.line) + " empty");
      continue;
    }
    if (got == RecordRead::kRecord) {
      std::string bytes = std::to_string(row.line) + ":";
      for (const uint8_t b : row.record.bytes) {
        char hex[4];
        std::snprintf(hex, sizeof(hex), "%02X", b);
        bytes += hex;
      }
      read.log.push_back(bytes);
      read.at_once += row.at_once;
    }
    for (const ImportError& e : errors) {
      read.log.push_back(std::to_string(e.line) + " " + e.column + ": " + e.reason);
    }
  }
  read.replaced = reading.replaced;
  read.guarded = reading.guarded;
  return read;
}

#endif  // VERMOLA_TESTS_SUPPORT_ROWS_READ_H_

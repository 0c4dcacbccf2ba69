// The rows of a CSV under its header read as the import reads them, with the rows read at once
// (ReadPlainRecord) or the usual way alone (ReadCsvRow and RecordOfRow), written down so that
// the two can be compared: for the tests and the fuzz target of the reading at once.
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
// bytes, within the import's limits; at_once says whether to try ReadPlainRecord first, as the
// import does.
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
  CsvRow row;
  CsvError csv_error;
  CsvColumns columns;
  std::vector<ImportError> errors;
  if (ReadCsvRow(&reader, &row, &csv_error) != CsvRead::kRow ||
      !ColumnsOfHeader(row, &columns, &errors)) {
    read.log.push_back("no header");
    return read;
  }
  Cp866Row plain;
  Applicant record;
  const auto Put = [&read](int64_t line, const Applicant& a) {
    std::string bytes = std::to_string(line) + ":";
    for (const uint8_t b : a.bytes) {
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%02X", b);
      bytes += hex;
    }
    read.log.push_back(bytes);
  };
  for (;;) {
    const int64_t line = reader.line;
    if (at_once && ReadPlainRecord(&reader, columns, reading, &plain, &record)) {
      Put(line, record);
      ++read.at_once;
      continue;
    }
    const CsvRead got = ReadCsvRow(&reader, &row, &csv_error);
    if (got == CsvRead::kEnd) break;
    if (got == CsvRead::kError) {
      read.log.push_back("error " + std::to_string(csv_error.line) + " " + csv_error.reason);
      break;
    }
    if (IsEmptyRow(row)) {
      read.log.push_back(std::to_string(row.line) + " empty");
      continue;
    }
    errors.clear();
    if (RecordOfRow(row, columns, &reading, &record, &errors)) Put(row.line, record);
    for (const ImportError& e : errors) {
      read.log.push_back(std::to_string(e.line) + " " + e.column + ": " + e.reason);
    }
  }
  read.replaced = reading.replaced;
  read.guarded = reading.guarded;
  return read;
}

#endif  // VERMOLA_TESTS_SUPPORT_ROWS_READ_H_

// Applicant records as the rows of plain CSV, written straight from their bytes into the caller's
// buffer: no string is made for a row or a field. A text's CP866 goes to UTF-8 two bytes at a
// time by one table, which also tells whether the field is to be quoted; a number goes by a table
// of digits. Pure.
#ifndef VERMOLA_CLI_CSV_CSV_OUT_H_
#define VERMOLA_CLI_CSV_CSV_OUT_H_

#include <cstddef>

#include "data/record/applicant.h"

// The most bytes that PutRecordRow may write for one record: its row, with every text byte three
// bytes of UTF-8, every text quoted and every number five digits, and the bytes after it that it
// may overwrite.
inline constexpr size_t kMaxRecordRowBytes = 448;

// Writes record as a row under the CSV header (csv_records.h; the deleted column last when
// with_deleted, deleted its value) at out and returns the end of the row. Bytes after the end
// may be overwritten. REQUIRES: out has room for kMaxRecordRowBytes bytes.
char* PutRecordRow(const Applicant& record, bool with_deleted, bool deleted, char* out);

#endif  // VERMOLA_CLI_CSV_CSV_OUT_H_

// The .xlsx reading (cli/formats/xlsx_in.h) on any bytes: either the bytes of a zip as they come,
// or a sheet's XML and shared strings' XML that are packed into a workbook here, so that the fuzzer
// reaches the XML past the zip's check sums. Whatever the bytes, the reading opens or says why
// not, and what it gives is CSV that the CSV reader reads without a fault: whole rows, each no
// narrower than the header and no value past its limit, their sheet rows rising; the same CSV
// and the same ending however it is read in pieces.
//
// The first byte says how: bit 0 the zip as it comes (else the parts, split at the first "\0\0"
// into the sheet and the shared strings), bit 1 those parts stored rather than deflated, bits 4
// to 7 the size of the pieces read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/csv/csv.h"
#include "cli/formats/xlsx_in.h"
#include "fuzz/fuzz_common.h"
#include "tests/support/zip_parts.h"

namespace {

struct Read {
  bool opened = false;
  std::string open_error;
  std::string csv;
  bool failed = false;
  std::string error;
  int64_t error_row = 0;
  std::vector<int64_t> rows;  // the sheet's row of each CSV line that begins a row
};

XlsxLimits Limits() {
  XlsxLimits limits;
  limits.max_sheet_bytes = int64_t{1} << 20;
  limits.max_strings_bytes = int64_t{1} << 20;
  limits.max_part_bytes = int64_t{1} << 20;
  limits.max_cell_bytes = 64;
  limits.max_row_bytes = 256;
  return limits;
}

Read ReadAll(const std::string& zip, size_t piece) {
  Read r;
  XlsxInput input;
  r.opened = OpenXlsxBytes(zip, Limits(), &input, &r.open_error);
  if (!r.opened) {
    Require(!r.open_error.empty(), "a workbook that is not opened says why");
    return r;
  }
  std::vector<char> bytes(piece);
  for (;;) {
    const int64_t n = ReadXlsxCsv(&input, bytes.data(), static_cast<int64_t>(piece));
    Require(n >= -1 && n <= static_cast<int64_t>(piece), "a reading gives what fits");
    if (n < 0) {
      r.failed = true;
      r.error = input.error;
      r.error_row = input.error_row;
      Require(ReadXlsxCsv(&input, bytes.data(), 1) == -1, "a failed reading stays failed");
      break;
    }
    if (n == 0) break;
    r.csv.append(bytes.data(), static_cast<size_t>(n));
  }
  std::vector<ParsedCsvRow> rows;
  CsvError error;
  Require(ParseCsv(r.csv, &rows, &error), "the sheet's CSV is CSV");
  Require(r.csv.empty() || r.csv.back() == '\n', "the CSV gives whole rows");
  const XlsxLimits limits = Limits();
  for (const ParsedCsvRow& row : rows) {
    r.rows.push_back(SheetRowOfLine(input, row.line));
    Require(row.field_count >= rows[0].field_count, "a row is as wide as the header at least");
    for (const std::string& field : row.fields) {
      Require(field.size() <= limits.max_cell_bytes + 1, "a value is cut one byte past its limit");
    }
  }
  for (size_t i = 0; i < r.rows.size(); ++i) {
    Require(r.rows[i] >= 1 && r.rows[i] <= 1048576, "a row is one of the sheet's");
    Require(i == 0 || r.rows[i] > r.rows[i - 1], "the rows rise");
  }
  Require(!r.failed || (!r.error.empty() && r.error_row >= 1), "a failure says why and where");
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t how = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string zip = rest;
  if ((how & 1) == 0) {
    const size_t split = rest.find(std::string("\0\0", 2));
    const std::string sheet = rest.substr(0, split);
    const std::string shared = split == std::string::npos ? "" : rest.substr(split + 2);
    zip = ZipOf(WorkbookParts(sheet, shared), (how & 2) != 0);
    Require(!zip.empty(), "the parts can be packed");
  }
  const size_t piece = 1 + (how >> 4) * 5;
  const Read first = ReadAll(zip, piece);
  const Read whole = ReadAll(zip, size_t{1} << 16);
  Require(first.opened == whole.opened && first.open_error == whole.open_error,
          "a workbook opens the same way twice");
  Require(first.csv == whole.csv && first.failed == whole.failed && first.error == whole.error &&
              first.error_row == whole.error_row && first.rows == whole.rows,
          "the pieces it is read in change nothing");
  return 0;
}

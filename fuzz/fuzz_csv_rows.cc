// The rows of an import read at once (ReadPlainRecord) against the usual reading (ReadCsvRow and
// RecordOfRow) on arbitrary bytes under an export's header: the same records, faults and ending
// whatever the bytes and however the input comes in pieces, by the steps of 32 bytes and of 64.
// The first byte picks the delimiter, --cut, --excel, --translit (with the steps of 32) and the
// size of the pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv.h"
#include "cli/csv_records.h"
#include "fuzz/fuzz_common.h"

namespace {

// Each record's bytes, each fault and how the reading ended, in order.
std::string ReadRows(std::string_view text, char delimiter, ValueReading reading, bool at_once,
                     size_t piece) {
  CsvReader reader;
  reader.source = [text, piece, at = size_t{0}](char* bytes, int64_t size) mutable -> int64_t {
    const size_t n = std::min({text.size() - at, static_cast<size_t>(size), piece});
    std::memcpy(bytes, text.data() + at, n);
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
    return "no header";
  }
  std::string log;
  Cp866Row plain;
  Applicant record;
  for (;;) {
    const int64_t line = reader.line;
    if (at_once && ReadPlainRecord(&reader, columns, reading, &plain, &record)) {
      log += std::to_string(line) + ":" +
             std::string(reinterpret_cast<const char*>(record.bytes), kApplicantSize) + "\n";
      continue;
    }
    const CsvRead got = ReadCsvRow(&reader, &row, &csv_error);
    if (got == CsvRead::kEnd) break;
    if (got == CsvRead::kError) return log + "error " + std::to_string(csv_error.line) + " " +
                                       csv_error.reason;
    errors.clear();
    if (RecordOfRow(row, columns, &reading, &record, &errors)) {
      log += std::to_string(row.line) + ":" +
             std::string(reinterpret_cast<const char*>(record.bytes), kApplicantSize) + "\n";
    }
    for (const ImportError& e : errors) log += std::to_string(e.line) + " " + e.reason + "\n";
  }
  return log + "replaced " + std::to_string(reading.replaced);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The steps of 32 as well as the fastest, where the processor has both.
  const Cp866RowSteps way = (data[0] & 8) != 0 && FastestCp866RowSteps() > Cp866RowSteps::kAvx2
                                ? Cp866RowSteps::kAvx2
                                : FastestCp866RowSteps();
  const ScopedCp866RowSteps steps(way);
  const uint8_t how = data[0];
  const char delimiter = (how & 1) != 0 ? ';' : ',';
  ValueReading reading;
  reading.cut = (how & 2) != 0;
  reading.excel = (how & 4) != 0;
  reading.translit = (how & 8) != 0;
  const size_t piece = (how >> 4) == 0 ? size_t{1} << 20 : (how >> 4) * 7;
  std::string text = "code,secname,firstname,patronymic,birth,school,fin,address,medal,speciality,"
                     "deleted\r\n";
  if (delimiter == ';') std::replace(text.begin(), text.end(), ',', ';');
  text.append(reinterpret_cast<const char*>(data + 1), size - 1);
  Require(ReadRows(text, delimiter, reading, true, piece) ==
              ReadRows(text, delimiter, reading, false, piece),
          "rows read at once differ from the usual reading");
  return 0;
}

// The rows of an import read at once (ReadPlainRecord) against the usual reading (ReadCsvRow and
// RecordOfRow) on arbitrary bytes under an export's header: the same records, faults and ending
// whatever the bytes and however the input comes in pieces, by the steps of 32 bytes and of 64.
// The first byte picks the delimiter, --cut, --excel, --translit (with the steps of 32) and the
// size of the pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/csv/csv.h"
#include "cli/csv/csv_records.h"
#include "fuzz/fuzz_common.h"
#include "tests/support/rows_read.h"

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
  const RowsRead both = ReadRowsOf(text, delimiter, reading, true, piece);
  const RowsRead usual = ReadRowsOf(text, delimiter, reading, false, piece);
  Require(both.log == usual.log && both.replaced == usual.replaced && both.guarded == usual.guarded,
          "rows read at once differ from the usual reading");
  return 0;
}

// The rows of an import read at once against the usual reading (both by ReadRecordRow) on
// arbitrary bytes under an export's header: the same records, faults and ending whatever the
// bytes and however the input comes in pieces, by every instruction set's kernels. The first
// byte picks the delimiter (bit 0), --cut (bit 1), --excel (bit 2), --translit (bit 3) and the
// size of the pieces (bits 4 to 7); the second, the instruction set, one of those this processor
// has.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/csv/csv.h"
#include "cli/csv/csv_records.h"
#include "fuzz/fuzz_common.h"
#include "tests/support/rows_read.h"
#include "text/isa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const std::vector<Isa> kHere = IsasHere();
  const ScopedIsa isa(kHere[data[1] % kHere.size()]);
  const uint8_t how = data[0];
  const char delimiter = (how & 1) != 0 ? ';' : ',';
  ValueReading reading;
  reading.cut = (how & 2) != 0;
  reading.excel = (how & 4) != 0;
  reading.translit = (how & 8) != 0;
  const size_t piece = (how >> 4) == 0 ? size_t{1} << 20 : (how >> 4) * 7;
  std::string text =
      "code,secname,firstname,patronymic,birth,school,fin,address,medal,speciality,"
      "deleted\r\n";
  if (delimiter == ';') std::replace(text.begin(), text.end(), ',', ';');
  text.append(reinterpret_cast<const char*>(data + 2), size - 2);
  const RowsRead both = ReadRowsOf(text, delimiter, reading, true, piece);
  const RowsRead usual = ReadRowsOf(text, delimiter, reading, false, piece);
  Require(both.log == usual.log && both.replaced == usual.replaced && both.guarded == usual.guarded,
          "rows read at once differ from the usual reading");
  return 0;
}

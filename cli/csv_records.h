// Applicant records as CSV rows and back. The columns are named by the header line
// code,secname,firstname,patronymic,birth,school,fin,address,medal,speciality (and deleted, when
// the deleted records come too); numbers are decimal, the flags 1 or 0, and texts UTF-8, each
// stored CP866 byte as the character the full code page gives it (the bytes below 128, controls
// included, as the same ASCII code points), so that every stored byte of a value comes back.
#ifndef VERMOLA_CLI_CSV_RECORDS_H_
#define VERMOLA_CLI_CSV_RECORDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv.h"
#include "data/record/applicant.h"

// The header line of an export, with its CR LF; the deleted column last when with_deleted.
std::string CsvHeader(bool with_deleted);

// Appends record as a row under CsvHeader(with_deleted); deleted is the value of that column.
void AppendRecordRow(const Applicant& record, bool with_deleted, bool deleted, std::string* out);

// One fault found in the input: at a row's first line and in a column (empty for a fault of the
// whole row or of the input).
struct ImportError {
  int64_t line = 0;
  std::string column;
  std::string reason;
};

// The columns that a header line names, some of those above in any order (any case): the column
// of each field of a row.
struct CsvColumns {
  std::vector<int> of_field;
};

// The most columns a header may name, every one once.
inline constexpr size_t kMaxCsvColumns = 11;

// Reads the header row. An unknown or repeated column is an error, its name quoted; true when
// there is none.
[[nodiscard]] bool ColumnsOfHeader(const CsvRow& header, CsvColumns* columns,
                                   std::vector<ImportError>* errors);

// The record of one row under columns. A missing column gives an empty text or 0; a row of
// another width than the header is an error, and so is a number outside 0..65535 or not decimal
// digits, a flag other than 0 or 1 (empty is 0), text that is not UTF-8 or holds a character
// CP866 lacks, and a text longer than its field unless cut, which keeps its first characters.
// The bytes after each text's value are 0. False, with every fault of the row appended to
// *errors (values quoted), when the row is refused.
[[nodiscard]] bool RecordOfRow(const CsvRow& row, const CsvColumns& columns, bool cut,
                               Applicant* record, std::vector<ImportError>* errors);

// The records of a whole CSV text: its header, then every row, as ColumnsOfHeader and
// RecordOfRow read them. Every row is checked; *errors gets every fault in input order, and the
// records come back only when there is none.
std::vector<Applicant> RecordsFromCsv(std::string_view text, bool cut,
                                      std::vector<ImportError>* errors);

// text, UTF-8, as CP866 bytes. Returns false with *reason set at the first character that is
// malformed UTF-8 or that CP866 lacks.
[[nodiscard]] bool Cp866FromUtf8(std::string_view text, std::string* cp866_text,
                                 std::string* reason);

#endif  // VERMOLA_CLI_CSV_RECORDS_H_

// Applicant records as CSV rows and back. The columns are named by the header line
// code,secname,firstname,patronymic,birth,school,fin,address,medal,speciality (and deleted, when
// the deleted records come too); numbers are decimal, the flags 1 or 0, and texts UTF-8, each
// stored CP866 byte as the character the full code page gives it (the bytes below 128, controls
// included, as the same ASCII code points), so that every stored byte of a value comes back.
//
// Read back, a value may be what other programs write: blanks around a number, a flag as yes or
// no in English or Russian (PostgreSQL's t and f too), a text with characters that CP866 lacks
// put as their look-alikes, a spreadsheet's guard before a text taken off.
#ifndef VERMOLA_CLI_CSV_CSV_RECORDS_H_
#define VERMOLA_CLI_CSV_CSV_RECORDS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv/csv.h"
#include "cli/csv/csv_out.h"
#include "data/record/applicant.h"

// The header line of an export, with its CR LF; the deleted column last when with_deleted.
std::string CsvHeader(bool with_deleted);

// Appends record as a row under CsvHeader(with_deleted), as PutRecordRow writes it.
void AppendRecordRow(const Applicant& record, bool with_deleted, bool deleted, std::string* out);

// One fault found in the input: at a row's first line and in a column (empty for a fault of the
// whole row or of the input).
struct ImportError {
  int64_t line = 0;
  std::string column;
  std::string reason;
  bool not_utf8 = false;  // the value is not UTF-8
};

// The most columns a header may name, every one once.
inline constexpr size_t kMaxCsvColumns = 11;

// The columns that a header line names, some of those above in any order (any case): the column
// of each field of a row, and the field of each column (-1 where none is).
struct CsvColumns {
  std::vector<int> of_field;
  size_t named = 0;  // the fields from here on stand under empty names at the end: no column
  std::array<int, kMaxCsvColumns> field_of{};
};

// How the values of a row are read, and what the reading did to them.
struct ValueReading {
  bool cut = false;       // a text longer than its field keeps its first characters
  bool translit = false;  // a character that CP866 lacks is put as its look-alike (translit.h)
  bool excel = false;     // a ' that guards a text from being taken for a formula is taken off
  bool offer_translit = false;  // without translit, a refused look-alike's reason names it
  int64_t replaced = 0;         // characters put as look-alikes, in what was kept of the texts
  int64_t guarded = 0;          // without excel: texts read with the guard that export --excel puts
  std::vector<size_t> replaced_at;  // scratch: where a text's look-alikes begin
};

// The column that a header's name stands for, as ColumnsOfHeader and DelimiterOfHeader take it:
// its name in any case, or its Russian heading (cli/csv/csv_columns.h) with letter case and the
// dots of Ё taken no heed of; kPositionCsvColumn for position; -1 for none.
inline constexpr int kPositionCsvColumn = static_cast<int>(kMaxCsvColumns);
int CsvColumnOfName(std::string_view name);

// The name of a column that CsvColumnOfName gives: "secname", "position".
std::string_view CsvColumnName(int column);

// The delimiter of a CSV whose first line is header: ',' ';' or '\t' when that alone parts two or
// more of the columns' names or position (each in any case, in double quotes or not); false when
// none does. Empty names at the end are passed over.
[[nodiscard]] bool DelimiterOfHeader(std::string_view header, char* delimiter);

// Reads the header row. An unknown or repeated column is an error, its name quoted; true when
// there is none. Empty names at the end stand for no column: a row's cells under them must be
// empty.
[[nodiscard]] bool ColumnsOfHeader(const CsvRow& header, CsvColumns* columns,
                                   std::vector<ImportError>* errors);

// The record of one row under columns. A missing column gives an empty text or 0; a row of
// another width than the header is an error, and so is a number outside 0..65535 or not decimal
// digits (blanks and tabs around it are passed over), a flag that is not one of 1, 0, yes, no,
// y, n, true, false, t, f, да, нет, истина, ложь (in any case, blanks around it passed over;
// empty is 0), text that is not UTF-8 or holds a character CP866 lacks (unless
// reading->translit and it has a look-alike), and a text longer than its field unless
// reading->cut, which keeps its first characters. With reading->excel, a text that begins with
// ' and then, after any more of them, = + - @ a tab or a CR loses its first '. The bytes after
// each text's value are 0. False, with every fault of the row appended to *errors (values
// quoted), when the row is refused.
[[nodiscard]] bool RecordOfRow(const CsvRow& row, const CsvColumns& columns, ValueReading* reading,
                               Applicant* record, std::vector<ImportError>* errors);

// True when every field of row is empty (";;;;", what a spreadsheet writes for a row whose cells
// were cleared): a row that import passes over, as it does an empty line.
[[nodiscard]] bool IsEmptyRow(const CsvRow& row);

// What ReadRecordRow read.
enum class RecordRead : uint8_t {
  kRecord,   // a good row, and its record
  kRefused,  // a row with faults
  kEmpty,    // a row of empty fields alone (IsEmptyRow), which an import passes over
  kEnd,      // no row: the input has ended
  kError,    // the input is not CSV, or cannot be read on
};

// A row's record as ReadRecordRow reads it, and the scratch of its two readings.
struct RecordRow {
  Applicant record;      // after kRecord
  int64_t line = 0;      // of the input, where the row begins
  bool at_once = false;  // the row was read at once
  CsvRow row;            // the row, after one read the usual way
  Cp866Row plain;
};

// Reads the row at the reader's position under columns, its record into row->record: the one
// reading of an import's rows. With at_once, read at once where the row is plain and simple
// (PeekCp866Row), not every field empty, and so is each of its values: a number of decimal
// digits alone, within 0..65535; a flag 1, 0 or empty; a text that fits its field, or is cut
// with reading->cut, and begins with no ' (a guard to take off with reading->excel, or to count
// without it); none under a column with no name (and no look-alike to put: it has none). Every
// other row, and every row without at_once, the usual way: ReadCsvRow, then RecordOfRow, which
// alone says what is wrong with a row. Both ways give the same records, faults and ending.
// kRecord; kRefused, with the row's faults appended to *errors; kEmpty; kEnd; or kError, with
// *error set.
RecordRead ReadRecordRow(CsvReader* reader, const CsvColumns& columns, ValueReading* reading,
                         bool at_once, RecordRow* row, std::vector<ImportError>* errors,
                         CsvError* error);

// As above, with only --cut or not.
[[nodiscard]] bool RecordOfRow(const CsvRow& row, const CsvColumns& columns, bool cut,
                               Applicant* record, std::vector<ImportError>* errors);

// The records of a whole CSV text: its header, then every row, as ColumnsOfHeader and
// RecordOfRow read them, a row of empty fields passed over. Every row is checked; *errors gets
// every fault in input order, and the records come back only when there is none.
std::vector<Applicant> RecordsFromCsv(std::string_view text, bool cut,
                                      std::vector<ImportError>* errors);

// As above, the fields parted by delimiter, the values read as *reading says.
std::vector<Applicant> RecordsFromCsv(std::string_view text, char delimiter, ValueReading* reading,
                                      std::vector<ImportError>* errors);

// text, UTF-8, as CP866 bytes. Returns false with *reason set at the first character that is
// malformed UTF-8 or that CP866 lacks.
[[nodiscard]] bool Cp866FromUtf8(std::string_view text, std::string* cp866_text,
                                 std::string* reason);

// What becomes of a character that CP866 lacks but has a look-alike (translit.h): refused as
// above, refused with a reason that says --translit would replace it, or put as its look-alike.
enum class Lacking : uint8_t { kRefuse, kRefuseNamingTranslit, kLookAlike };

// As above, such a character taken as lacking says; the offset in *cp866_text where each
// look-alike put begins is appended to *replaced_at. REQUIRES: replaced_at is not null when
// lacking is kLookAlike.
[[nodiscard]] bool Cp866FromUtf8(std::string_view text, Lacking lacking, std::string* cp866_text,
                                 std::string* reason, std::vector<size_t>* replaced_at);

#endif  // VERMOLA_CLI_CSV_CSV_RECORDS_H_

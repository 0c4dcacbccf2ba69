// The rows of an import that name a record by its position, as export --positions writes them
// (a first column position, counted from 1 as check shows it): each corrects the live record at
// that position as edit does, the corrected record appended and the old one marked deleted, all
// of them with the rows to add in the one replacement of the data file. A row whose values are
// those of its record changes nothing. Under the lock, a row whose record has been deleted, is
// not there, or no longer has the row's registration number (the file changed since the export,
// or the number was changed, which edit does) is an error naming its line, and nothing changes.
// A field that the header does not name keeps its value, as with edit --set; without a code
// column the row is held to its record by the position alone. The corrected
// records go at the end of the file in the order of their rows, before the rows to add.
#ifndef VERMOLA_CLI_COMMANDS_CORRECTIONS_H_
#define VERMOLA_CLI_COMMANDS_CORRECTIONS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv/csv.h"
#include "cli/csv/csv_records.h"
#include "data/record/applicant.h"
#include "data/record/replace.h"
#include "file/file.h"

// A row that names a record: the record's position (from 0), the row's line, and the record of
// its values.
struct Correction {
  int64_t position = 0;
  int64_t line = 0;
  Applicant record{};
};

// What the corrections come to against the data file as it is.
struct CorrectionPlan {
  std::vector<int64_t> marked;     // positions to mark deleted, ascending
  std::vector<Applicant> records;  // the corrected records, in the order of their rows
  int64_t unchanged = 0;           // rows whose values are those of their records
  // One line for each field that a correction changes, in the order of the rows and the
  // fields: "7 speciality: "09.03.01" → "03/09/01"", the position from 1, the values quoted as
  // messages quote them.
  std::vector<std::string> changes;
};

// The index of the column position in header (any case), taken out of it; -1 when it has none.
int TakePositionColumn(CsvRow* header);

// Takes the field of column out of row (REQUIRES: column >= 0): *position gets the position it
// names, from 0, or -1 when it is empty (a row to add). False with *error set when it is neither.
[[nodiscard]] bool TakePosition(CsvRow* row, int column, int64_t* position, ImportError* error);

// An error for every row whose position an earlier row named too.
void FindRepeatedPositions(const std::vector<Correction>& corrections,
                           std::vector<ImportError>* errors);

// Holds the corrections against the open, locked record file data_file of count records, as
// told above; names are the columns of the CSV's header (lower case). False with *errors set (in
// the order of the lines) when any is refused, or with the status set when a read failed.
[[nodiscard]] bool PlanCorrections(File* data_file, int64_t count,
                                   const std::vector<std::string>& names,
                                   const std::vector<Correction>& corrections, CorrectionPlan* plan,
                                   std::vector<ImportError>* errors);

// As PlanCorrections, the records read by read (false when it fails: the plan fails too) from a
// store of count records, such as a database's table.
using ReadRecordAtPosition = std::function<bool(int64_t position, Applicant* record)>;
[[nodiscard]] bool PlanCorrectionsOf(const ReadRecordAtPosition& read, int64_t count,
                                     const std::vector<std::string>& names,
                                     const std::vector<Correction>& corrections,
                                     CorrectionPlan* plan, std::vector<ImportError>* errors);

// Puts the count records of from into out, each position of marked with its Deleted byte 1.
void CopyMarking(File* from, int64_t count, const std::vector<int64_t>& marked, NewDataFile* out);

#endif  // VERMOLA_CLI_COMMANDS_CORRECTIONS_H_

// One record's fields as text by the CSV's column names, for edit: the lines "field: value" of
// the file an editor is given, read back, and a record corrected by new values, every value
// checked as import checks a row (RecordsFromCsv), so that edit takes exactly what import takes.
// Pure.
//
// In the editor's file a value stands after its field's name and a colon; blanks at either end
// are not part of it. A control character of a stored text is written \xHH, a backslash \\, and
// a blank at either end of a value \x20, so that every stored byte comes back. Lines that begin
// with # and empty lines are passed over.
#ifndef VERMOLA_CLI_FORMATS_RECORD_FIELDS_H_
#define VERMOLA_CLI_FORMATS_RECORD_FIELDS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv/csv_records.h"
#include "data/record/applicant.h"

// A new value for a field (a CSV column name, lower case), and the line of the editor's file it
// came from (0 for --set).
struct FieldChange {
  std::string field;
  std::string value;  // UTF-8, as a CSV cell
  int64_t line = 0;
};

// The record's fields, code to speciality, each with its value as export writes it.
std::vector<FieldChange> RecordValues(const Applicant& record);

// The file an editor is given: about (one or more lines of text to put as comments first: which
// record of which file), the rules in comments, then a line for each field.
std::string EditText(const Applicant& record, std::string_view about);

// The values that an edited file gives, in its order. False with *errors set (the line, the
// field, the reason) when a line is not "field: value", names no field, or names one twice.
[[nodiscard]] bool ReadEditText(std::string_view text, std::vector<FieldChange>* changes,
                                std::vector<ImportError>* errors);

// The record as import would store the row of record's values with changes put over them: a
// live record, every text's bytes after its value 0, the medal 1 or 0. False with *errors set,
// each at its change's line and field, when a value is one that import refuses.
[[nodiscard]] bool CorrectedRecord(const Applicant& record, const std::vector<FieldChange>& changes,
                                   Applicant* corrected, std::vector<ImportError>* errors);

// Copies into *record, from other, every field that names (CSV column names, lower case) leaves
// out: for a row of a CSV whose header names only some of the fields, the others as they are.
void KeepFieldsNotNamed(const std::vector<std::string>& names, const Applicant& other,
                        Applicant* record);

#endif  // VERMOLA_CLI_FORMATS_RECORD_FIELDS_H_

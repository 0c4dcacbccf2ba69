// The data file "vermola.dat" in the current directory: a bare sequence of 124-byte applicant
// records, record n at byte 124 * n, no header. Its record count is its length divided by 124,
// rounded down; a partial record at the end is not a record, and the next append overwrites it.
// Records are never removed or reordered: deletion sets the Deleted flag in place, and the only
// other change is appending at the end.
//
// Every command opens the file (always for reading and writing), does its steps and closes it
// before it returns; the steps are those of the file layer, with record size kApplicantSize.
#ifndef VERMOLA_DATA_DATA_FILE_H_
#define VERMOLA_DATA_DATA_FILE_H_

#include <string_view>

#include "file/file.h"

inline constexpr std::string_view kDataFileName = "vermola.dat";

// The one handle of the data file, bound by BindDataFile at start.
extern File DataFile;

// Binds DataFile to kDataFileName. Touches no file.
void BindDataFile();

#endif  // VERMOLA_DATA_DATA_FILE_H_

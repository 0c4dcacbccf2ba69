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

#include <cstdint>
#include <string_view>

#include "data/applicant.h"

#include "file/file.h"

inline constexpr std::string_view kDataFileName = "vermola.dat";

// The one handle of the data file, bound by BindDataFile at start.
extern File DataFile;

// Binds DataFile to name, kDataFileName unless told. Touches no file.
void BindDataFile(std::string_view name = kDataFileName);

// Binds DataFile to name for reading only (AssignReadOnly): LoadTable then works on a data file
// the user may only read. Touches no file.
void BindDataFileForReading(std::string_view name);

// Appends count records at the end of the whole records of data_file in one write, under an
// exclusive advisory lock (flock) on the file, waited for up to 3 seconds, and has the disk hold
// them before the lock is given back. A partial record at the end is written over. A missing file
// is created (never one that exists: O_EXCL), and no file is ever truncated below its whole
// records. Returns false when the file cannot be opened or locked, or the write or the sync
// fails; then the file is cut back to the whole records it held, so nothing of the records
// remains. Leaves data_file closed and IoStatus as it was; errno tells the last failure.
// REQUIRES: data_file is bound, not open; count >= 0.
[[nodiscard]] bool AppendRecords(File* data_file, const Applicant* records, int64_t count);

#endif  // VERMOLA_DATA_DATA_FILE_H_

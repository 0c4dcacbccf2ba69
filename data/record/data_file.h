// The data file "vermola.dat" in the current directory: a bare sequence of 124-byte applicant
// records, record n at byte 124 * n, no header. Its record count is its length divided by 124,
// rounded down; a partial record at the end is not a record, and the next append overwrites it.
// Records are never removed or reordered: deletion sets the Deleted flag in place, and the other
// changes are appending at the end and replacing the whole file in one step by a new one that
// holds its records and more (data/record/replace.h, for vermola-data's import). The file is
// never emptied or truncated, save that a failed append takes back what it wrote.
//
// Several programs may work on the file at once. Each append, deletion and replacement holds an
// exclusive advisory lock (flock) on it from before it looks at the file until its bytes are on
// the disk; a load or a lookup holds a shared lock while it reads. A lock not had within 3 seconds
// fails the step. Every writer, once it has the lock, looks whether the name still reaches the
// file it holds, and follows the name when it does not (LockDataFile): nothing is ever written
// into a file that has been replaced. Every program that writes the file must do the same.
//
// Every command opens the file (always for reading and writing), does its steps and closes it
// before it returns; the steps are those of the file layer, with record size kApplicantSize.
#ifndef VERMOLA_DATA_RECORD_DATA_FILE_H_
#define VERMOLA_DATA_RECORD_DATA_FILE_H_

#include <cstdint>
#include <string_view>

#include "data/record/applicant.h"
#include "file/file.h"

inline constexpr std::string_view kDataFileName = "vermola.dat";

// The one handle of the data file, bound by BindDataFile at start.
extern File DataFile;

// Binds DataFile to name, kDataFileName unless told. Touches no file.
void BindDataFile(std::string_view name = kDataFileName);

// Binds DataFile to name for reading only (AssignReadOnly): LoadTable then works on a data file
// the user may only read. Touches no file.
void BindDataFileForReading(std::string_view name);

// Binds DataFile to a name in the system's own bytes (AssignPath), for reading only when
// read_only. Touches no file.
void BindDataFilePath(std::string_view path, bool read_only);

// How LockDataFile holds the file.
enum class DataFileLock {
  kRead,           // the shared lock, the file opened as the handle is bound
  kWrite,          // the exclusive lock
  kWriteCreating,  // the exclusive lock, the file created (exclusively) when there is none
};

// Holds the lock on the file that data_file's name reaches at the moment the lock is had,
// opening it when the handle is closed, and following the name when it no longer reaches the
// file the handle has open. While the exclusive lock is held, no program that keeps to these
// rules can change the file or what the name reaches; while the shared one is, none can change
// the file. Follows the name as often as it moves, up to 64 times (each move is another
// program's replacement done). False, with the status set and the handle closed, on failure.
[[nodiscard]] bool LockDataFile(File* data_file, DataFileLock how);

// Closes the handle when it is open, which gives its lock back, keeping the status as it was: a
// failure to close a file that is given up on tells nothing more.
void DropDataFile(File* data_file);

// Appends count records to the data file that *data_file is bound to, in one write at the end of
// the file's whole records as they are at that moment (over a partial record, when one ends the
// file), synced to the disk, all under the exclusive lock. The file need not be open: a closed
// handle is opened, and one whose name has since been removed or made to reach another file
// follows the name; a missing file is created (exclusively: an existing one is never emptied).
// Returns true when every record is on the disk. On any failure returns false with the failure
// in IoStatus, and the file holds none of the records: what was written is cut back. A status
// pending at the call makes it do nothing and return false. The handle is left unlocked, open
// unless a failure closed it.
[[nodiscard]] bool AppendRecords(File* data_file, const Applicant* records, int64_t count);

// What DeleteRecord did.
enum class Deletion {
  kDeleted,   // the record's Deleted byte is 1, on the disk
  kNotFound,  // no live record with that number is left; nothing written
  kFailed,    // a step failed, its failure in IoStatus; the file is as it was
};

// Marks deleted the live record with registration number code that a lookup found at position,
// under the exclusive lock: the record there is read again, and when it is no longer live or no
// longer carries that number (another program deleted it meanwhile, or the file was replaced),
// the first live record with that number is looked up again under the same lock. Writes the one
// Deleted byte and syncs it; a write or sync that fails writes the byte back as it was. Opens the
// handle when it is closed (never creates the file) and leaves it open and unlocked, unless a
// failure closed it.
Deletion DeleteRecord(File* data_file, int64_t position, uint16_t code);

// Reads the open data file from record 0 on for the first live record whose Code is code; returns
// its position, or -1 when there is none. A read that fails sets IoStatus and returns -1. The
// caller holds a lock on the file.
int64_t ScanForCode(File* data_file, uint16_t code);

#endif  // VERMOLA_DATA_RECORD_DATA_FILE_H_

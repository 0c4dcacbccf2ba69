// Changes to one record of the data file at its position, for the companion's edit and undelete:
// a correction, which appends the corrected record and only then marks the old one deleted, and
// the taking back of a deletion. Each runs under the exclusive lock of the file that the name
// reaches (LockDataFile: following the name, as every writer does), reads the record there again,
// and changes nothing unless it is still as the caller saw it. A crash between the two writes of
// a correction leaves both records live, the old and the corrected: a duplicate that check names,
// never a loss.
#ifndef VERMOLA_DATA_RECORD_RECORD_CHANGE_H_
#define VERMOLA_DATA_RECORD_RECORD_CHANGE_H_

#include <cstdint>

#include "data/record/applicant.h"
#include "file/file.h"

// Reads the record at position (from 0) of the data file that data_file is bound to, under the
// shared lock, into *record; *count gets the file's whole records. Opens and closes the handle.
// False, with the status set, when the file cannot be read; true with position >= *count when
// there is no such record.
[[nodiscard]] bool ReadRecordAt(File* data_file, int64_t position, Applicant* record,
                                int64_t* count);

// What a change of one record came to.
enum class RecordChange {
  kDone,       // the change is on the disk
  kNoRecord,   // the file holds no record at that position (or there is no file); nothing written
  kNotAsSeen,  // the record there is not as the caller saw it; nothing written
  kFailed,     // a step failed, its failure in IoStatus; the file is as it was
  kPartly,     // a step failed and so did its taking back: the file may hold part of the change
};

// Corrects the record at position (from 0): when its 124 bytes are still as_seen, appends
// corrected at the end of the file's whole records (over a partial record), syncs, then sets the
// old record's Deleted byte to 1 and syncs; *new_position gets the corrected record's position.
// A failed write is taken back (the Deleted byte as it was, the file cut back to its old
// records), kFailed; when that fails too, kPartly. The handle is left closed.
RecordChange CorrectRecord(File* data_file, int64_t position, const Applicant& as_seen,
                           const Applicant& corrected, int64_t* new_position);

// Makes the deleted record at position (from 0) live: sets its Deleted byte to 0 and syncs;
// kNotAsSeen when it is live already. A failed write is taken back. The handle is left closed.
RecordChange UndeleteRecord(File* data_file, int64_t position);

#endif  // VERMOLA_DATA_RECORD_RECORD_CHANGE_H_

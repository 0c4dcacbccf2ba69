// Changes to one record of the data file at its position, for the companion's edit and undelete:
// a correction, which appends the corrected record and only then marks the old one deleted, and
// the taking back of a deletion. Each runs under the exclusive lock of the file that the name
// reaches (LockDataFile: following the name, as every writer does), reads the record there again,
// and changes nothing unless it is still as the caller saw it. A crash between the two writes of
// a correction leaves both records live, the old and the corrected: a duplicate that check names,
// never a loss; the same correction made again then finds its record there and only marks the
// old one.
#ifndef VERMOLA_DATA_RECORD_RECORD_CHANGE_H_
#define VERMOLA_DATA_RECORD_RECORD_CHANGE_H_

#include <cstdint>
#include <functional>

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

// Called under the lock right before a change's first write, when nothing can refuse it any
// more, so that the caller may hold off from then on what would stop the process halfway (the
// termination signals) until the change returns.
using BeforeWriting = std::function<void()>;

// Where a correction put the corrected record.
struct CorrectedAt {
  int64_t position = 0;        // from 0
  bool there_already = false;  // a live record after the old one held its bytes (a correction
                               // cut short between its writes): only the mark was made
};

// Corrects the record at position (from 0): when its 124 bytes are still as_seen, appends
// corrected at the end of the file's whole records (over a partial record), syncs, then sets the
// old record's Deleted byte to 1 and syncs. When a live record after the old one holds corrected
// already, byte for byte, it is taken for the corrected one and only the mark is made. *at says
// where the corrected record is. A failed write is taken back (the Deleted byte as it was, the
// file cut back to its old records), kFailed; when that fails too, kPartly. before_writing, when
// given, is called once before the first write. The handle is left closed.
RecordChange CorrectRecord(File* data_file, int64_t position, const Applicant& as_seen,
                           const Applicant& corrected, const BeforeWriting& before_writing,
                           CorrectedAt* at);

// Makes the deleted record at position (from 0) live: sets its Deleted byte to 0 and syncs;
// kNotAsSeen when it is live already. A failed write is taken back. before_writing as for
// CorrectRecord. The handle is left closed.
RecordChange UndeleteRecord(File* data_file, int64_t position,
                            const BeforeWriting& before_writing = nullptr);

// Whether a record, at its position (from 0), is the one sought.
using RecordWanted = std::function<bool(const Applicant& record, int64_t position)>;

// Reads, under the shared lock, the live records after position (from 0) up to the end of the
// file's whole records, in order, until wanted takes one: *found gets its position, or -1 when
// wanted takes none. Opens and closes the handle. False, with the status set, when the file cannot
// be read.
[[nodiscard]] bool FindLiveRecordAfter(File* data_file, int64_t position,
                                       const RecordWanted& wanted, int64_t* found);

#endif  // VERMOLA_DATA_RECORD_RECORD_CHANGE_H_

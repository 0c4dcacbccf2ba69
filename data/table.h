// The record table: the in-memory copy of every whole record of the data file, in file order,
// that browse and export work on. It lives only inside one of those commands: loaded near its
// start, sorted and narrowed in place, read by the listing or the report, released at its end.
// Nothing done to it is ever written back to the data file.
#ifndef VERMOLA_DATA_TABLE_H_
#define VERMOLA_DATA_TABLE_H_

#include <cstdint>

#include "data/applicant.h"

// Invariant: Count is 0 exactly when Records is null; otherwise Records is one block, owned by
// the table, whose first Count records are the table's, record i at Records[i].
struct ApplicantTable {
  Applicant* Records = nullptr;
  uint32_t Count = 0;
};

// The one table of the program; empty between commands.
extern ApplicantTable Table;

// The position of the table's last record, Count - 1; -1 for an empty table.
inline int64_t LastPosition(const ApplicantTable& t) { return int64_t{t.Count} - 1; }

// Fills the table with every whole record of DataFile, in one block from one allocation, read
// under the file's shared lock, and closes the file. A file that is missing or may not be opened
// for reading and writing leaves the table empty. Returns false, with the table empty, when the
// file cannot be read: the open fails for a reason of the device, the lock is not had, a read
// fails, or the block cannot be had (memory is short, or the file holds more records than Count
// can count). Nothing is shown and no status is left pending. A table still loaded is released
// first.
// REQUIRES: DataFile is bound but not open.
[[nodiscard]] bool LoadTable();

// Frees the block and empties the table; does nothing to an empty table.
void ReleaseTable();

#endif  // VERMOLA_DATA_TABLE_H_

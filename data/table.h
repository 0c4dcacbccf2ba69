// The record table: the in-memory copy of every whole record of the data file, in file order,
// that browse and export work on. It lives only inside one of those commands: loaded near its
// start, sorted and narrowed in place, read by the listing or the report, released at its end.
// Nothing done to it is ever written back to the data file.
#ifndef VERMOLA_DATA_TABLE_H_
#define VERMOLA_DATA_TABLE_H_

#include <cstddef>
#include <cstdint>

#include "data/applicant.h"
#include "data/sort.h"

// Invariant: Count is 0 exactly when Records is null; otherwise Records is one block, owned by
// the table, whose first Count records are the table's, record i at Records[i], followed in the
// same block by the sort's scratch memory for that many records, at SortScratch.
struct ApplicantTable {
  Applicant* Records = nullptr;
  uint32_t Count = 0;
  void* SortScratch = nullptr;
  size_t BlockBytes = 0;  // as mapped
};

// The one table of the program; empty between commands.
extern ApplicantTable Table;

// The position of the table's last record, Count - 1; -1 for an empty table.
inline int64_t LastPosition(const ApplicantTable& t) { return int64_t{t.Count} - 1; }

// The most records a table holds: as many as one sort orders.
inline constexpr uint32_t kMaxTableRecords = kMaxSortRecords;

// Fills the table with every whole record of DataFile, in one block from one allocation that
// also holds the sort's scratch, read under the file's shared lock, and closes the file. The block
// is had before anything is read and on huge pages where the system gives them, so that reading
// into it pays few page faults. A file that is missing or may not be opened for reading and
// writing (for reading, when bound by BindDataFileForReading) leaves the table empty. Returns false, with the table empty, when the file cannot be
// read: the open fails for a reason of the device, the lock is not had, a read fails, or the
// block cannot be had (memory is short, or the file holds more than kMaxTableRecords records).
// Nothing is shown and no status is left pending. A table still loaded is released first.
// REQUIRES: DataFile is bound but not open.
[[nodiscard]] bool LoadTable();

// Sorts the loaded table by key in its own scratch memory; see SortTable.
void SortLoadedTable(SortKey key, bool ascending);

// Frees the block and empties the table; does nothing to an empty table.
void ReleaseTable();

#endif  // VERMOLA_DATA_TABLE_H_

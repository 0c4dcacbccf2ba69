// The record table: the in-memory copy of every whole record of the data file, in file order,
// that browse and export work on. It lives only inside one of those commands: loaded near its
// start, sorted (an order kept beside the records) and narrowed in place, read in that order by
// the listing or the report, released at its end by the command's LoadedTableGuard. Nothing done
// to it is ever written back to the data file.
//
// data/table, the top room of the data layer, holds the table and what works on it: the load,
// the order, the release and the one walk of its shown records in order (ForEachShownRecord),
// here; the selection, which hides records (select.h); the report's lines and its writing into a
// file (report.h). The sort it asks for is data/sort's.
#ifndef VERMOLA_DATA_TABLE_TABLE_H_
#define VERMOLA_DATA_TABLE_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "data/record/applicant.h"
#include "data/sort/sort.h"

// Invariant: Count is 0 exactly when Records is null; otherwise Records is one block, owned by
// the table, whose first Count records are the table's in file order, followed in the same block
// by the sort's scratch memory for that many records, at sort_scratch. order is null (the table's
// order is the file's) or, after a sort, in the scratch: order[i] is the position in Records of
// the record that comes i-th. A sort leaves the records where they are (a second one first moves
// them into the order it starts from).
struct ApplicantTable {
  Applicant* Records = nullptr;
  uint32_t Count = 0;
  void* sort_scratch = nullptr;
  size_t block_bytes = 0;  // as mapped
  uint32_t* order = nullptr;
};

// The one table of the program; empty between commands.
extern ApplicantTable Table;

// The way SortLoadedTable finds its order: the tuned stages unless the program, at its start,
// took the plain sort from VERMOLA_SORT (SortWayFromEnvironment).
extern SortWay TableSortWay;

// The position of the table's last record, Count - 1; -1 for an empty table.
inline int64_t LastPosition(const ApplicantTable& t) { return int64_t{t.Count} - 1; }

// The position in t.Records of the record that comes i-th in the table's order.
inline uint32_t PositionInOrder(const ApplicantTable& t, uint32_t i) {
  return t.order != nullptr ? t.order[i] : i;
}

// The record that comes i-th in the table's order. REQUIRES: i < t.Count.
inline const Applicant& RecordInOrder(const ApplicantTable& t, uint32_t i) {
  return t.Records[PositionInOrder(t, i)];
}

// Asks the memory for the record that comes i-th, for a reader of the records in order a few
// records behind; nothing is read. In file order the processor's own prefetching does as well.
// REQUIRES: i < t.Count. Always inlined: a prefetch has no effect the compiler sees, so that a
// call of it left standing would be removed as doing nothing.
[[gnu::always_inline]] inline void PrefetchRecordInOrder(const ApplicantTable& t, uint32_t i) {
  const uint32_t* order = t.order;
  if (order == nullptr) return;
  const auto* bytes = reinterpret_cast<const char*>(t.Records + order[i]);
  __builtin_prefetch(bytes);  // a record spans up to three cache lines
  __builtin_prefetch(bytes + 64);
  __builtin_prefetch(bytes + kApplicantSize - 1);
}

// How many places of the order ahead of the record it hands over ForEachShownRecord asks the
// memory for: far enough that a record read from anywhere in the block has arrived by then.
inline constexpr uint32_t kShownRecordsAhead = 8;

// Calls visit(record) or visit(record, position) for each shown record (Deleted 0) at places
// first to last - 1 of t's order, in that order; position is where it stands in t.Records. Hidden
// records are passed over; the memory is asked for the records a few places ahead, so that a
// sorted table, read from all over its block, is read about as fast as in file order. The one way
// through the records that the listing, the report and vermola-data's output take.
// REQUIRES: first <= last <= t.Count.
template <typename Visit>
void ForEachShownRecord(const ApplicantTable& t, uint32_t first, uint32_t last, Visit&& visit) {
  for (uint32_t i = first; i < last; ++i) {
    if (i + kShownRecordsAhead < t.Count) PrefetchRecordInOrder(t, i + kShownRecordsAhead);
    const uint32_t position = PositionInOrder(t, i);
    const Applicant& record = t.Records[position];
    if (IsDeleted(record)) continue;
    if constexpr (std::is_invocable_v<Visit&, const Applicant&, uint32_t>) {
      visit(record, position);
    } else {
      visit(record);
    }
  }
}

// The same over the whole of t's order.
template <typename Visit>
void ForEachShownRecord(const ApplicantTable& t, Visit&& visit) {
  ForEachShownRecord(t, 0, t.Count, visit);
}

// The most records a table holds: as many as one sort orders.
inline constexpr uint32_t kMaxTableRecords = kMaxSortRecords;

// Fills the table with every whole record of DataFile, in one block from one allocation that
// also holds the sort's scratch, read under the file's shared lock, and closes the file. The block
// is had before anything is read and on huge pages where the system gives them, so that reading
// into it pays few page faults. A file that is missing or may not be opened for reading and
// writing (for reading, when bound by BindDataFileForReading) leaves the table empty. Returns
// false, with the table empty, when the file cannot be read: the open fails for a reason of the
// device, the lock is not had, a read fails, or the block cannot be had (memory is short, or the
// file holds more than kMaxTableRecords records). Nothing is shown and no status is left pending. A
// table still loaded is released first. REQUIRES: DataFile is bound but not open.
[[nodiscard]] bool LoadTable();

// A load whose records come one at a time, their count learnt only at the end (a database's
// answer): the block grows as they come, and becomes the table's, with the sort's scratch, once
// they are all there.
struct TableLoad {
  void* block = nullptr;
  size_t mapped = 0;
  uint32_t count = 0;     // records put so far
  uint32_t capacity = 0;  // records the block holds
  TableLoad() = default;
  TableLoad(const TableLoad&) = delete;
  TableLoad& operator=(const TableLoad&) = delete;
  ~TableLoad();  // frees what a load that was given up still holds
};

// Room for the next record of the load, zeroed, counted as put; null when the block cannot grow
// (memory is short, or kMaxTableRecords are there).
Applicant* NextLoadedRecord(TableLoad* load);

// Makes the records put the table, in the order they were put, the table released first; false,
// with the table empty, when the block cannot be grown to hold the sort's scratch too. The load
// is left empty either way.
[[nodiscard]] bool FinishTableLoad(TableLoad* load);

// Puts the loaded table in order of key, as SortTable would put its records, in its own scratch
// memory and by TableSortWay: the order is kept in Table.order and the records stay where they
// are. A table already in an order of its own is sorted from that order.
void SortLoadedTable(SortKey key, bool ascending);

// Frees the block and empties the table; does nothing to an empty table.
void ReleaseTable();

// Releases the table when it goes out of scope, so that a command that loads it cannot end,
// by any of its returns, with the table still loaded:
//   LoadedTableGuard release;
//   if (!LoadTable()) return;
struct LoadedTableGuard {
  LoadedTableGuard() = default;
  LoadedTableGuard(const LoadedTableGuard&) = delete;
  LoadedTableGuard& operator=(const LoadedTableGuard&) = delete;
  ~LoadedTableGuard() { ReleaseTable(); }
};

#endif  // VERMOLA_DATA_TABLE_TABLE_H_

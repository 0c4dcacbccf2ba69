// Sorting the loaded table by one key field: the order of a plain exchange sort over fixed ranges,
// equal keys included. That order is part of what the operator sees: a faster sort must give
// exactly the same permutation. It is found as a list of positions (OrderRecords), which the
// records may then be moved into (MoveIntoOrder, or both at once: SortTable).
#ifndef VERMOLA_DATA_SORT_SORT_H_
#define VERMOLA_DATA_SORT_SORT_H_

#include <cstddef>
#include <cstdint>

#include "data/record/applicant.h"
#include "data/sort/sort_key.h"

// Negative, 0 or positive as left's key is less than, equal to or greater than right's. Numbers
// compare unsigned; texts compare by raw CP866 byte codes, a text that begins a longer one being
// the less, with no folding of case. A damaged length byte counts as the field's capacity.
int CompareKeys(const Applicant& left, const Applicant& right, SortKey key);

// The key test of the sort: left's key is less than right's.
inline bool KeyLess(const Applicant& left, const Applicant& right, SortKey key) {
  return CompareKeys(left, right, key) < 0;
}

// The most records one sort orders: positions are 31-bit words.
inline constexpr uint32_t kMaxSortRecords = (uint32_t{1} << 31) - 1;

// The scratch memory a sort of count records works in: 16 bytes a record.
inline constexpr size_t kSortScratchPerRecord = 16;
inline constexpr size_t SortScratchBytes(uint32_t count) {
  return size_t{count} * kSortScratchPerRecord;
}

// Finds the order of records[0..last] by key: descending keeps equal keys in their order;
// ascending exchanges neighbours whose left key is not less than the right one, so equal keys end
// in the order that the passes of the exchange sort give. Returns the order in scratch: element i
// is the position of the record that goes i-th; null when last < 1 (the records are in order as
// they stand). last is -1 for an empty table. Takes O(n log n) time in the worst case (radix
// passes, near linear on real data), allocates nothing and reads nothing but the key fields.
// REQUIRES: last < kMaxSortRecords; scratch is 8-byte aligned and holds SortScratchBytes(last + 1)
// bytes (or is anything when last < 1).
uint32_t* OrderRecords(const Applicant* records, int64_t last, SortKey key, bool ascending,
                       void* scratch);

// Moves records[0..last] so that the one at position order[i] ends at i, and leaves order
// holding 0, 1, ..., last. REQUIRES: order holds each of 0..last once.
void MoveIntoOrder(Applicant* records, int64_t last, uint32_t* order);

// Orders records[0..last] by key in place: OrderRecords, then MoveIntoOrder.
void SortTable(Applicant* records, int64_t last, SortKey key, bool ascending, void* scratch);

#endif  // VERMOLA_DATA_SORT_SORT_H_

// Sorting the loaded table by one key field, in place, by moving whole records. The order is
// that of a plain exchange sort over fixed ranges, equal keys included, and it is part of what
// the operator sees: a faster sort must give exactly the same permutation.
#ifndef VERMOLA_DATA_SORT_H_
#define VERMOLA_DATA_SORT_H_

#include <cstddef>
#include <cstdint>

#include "data/applicant.h"
#include "data/sort_key.h"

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

// Orders records[0..last] by key: descending keeps equal keys in their order; ascending exchanges
// neighbours whose left key is not less than the right one, so equal keys end in the order that
// the passes of the exchange sort give. last is -1 for an empty table. Takes O(n log n) time in
// the worst case (radix passes, near linear on real data), allocates nothing and works in scratch.
// REQUIRES: last < kMaxSortRecords; scratch is 8-byte aligned and holds SortScratchBytes(last + 1)
// bytes (or is anything when last < 1).
void SortTable(Applicant* records, int64_t last, SortKey key, bool ascending, void* scratch);

#endif  // VERMOLA_DATA_SORT_H_

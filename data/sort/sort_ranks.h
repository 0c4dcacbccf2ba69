// The sort's ordering by counting, for a key with few distinct values: a part of data/sort.cc,
// which alone includes it.
#ifndef VERMOLA_DATA_SORT_SORT_RANKS_H_
#define VERMOLA_DATA_SORT_SORT_RANKS_H_

#include <cstdint>

#include "data/record/applicant.h"
#include "data/sort/sort_key.h"

struct RankedOrder {
  bool ordered;     // false: the key has too many distinct values to be counted here
  uint32_t groups;  // when ordered, the distinct keys among the records
};

// Orders the positions 0..n-1 of records by key, from the least key when ascending and from the
// greatest otherwise, equal keys by position, into order[0..n) = the words from byte 8 n of
// scratch on. Ascending, it also or's group_mark into the first entry of each group of equal keys
// and sets rank[p] (the 16-bit words from scratch's first byte) to the rank of the group of the
// record at position p, 0 for the least key; descending, nothing is marked or ranked. The rest
// of scratch is its working room. Gives up, order and rank then holding anything, when a text key
// has more distinct values than pay for counting them, or a number key's values spread wider than
// the working room counts; at most 65,536 groups when it orders. Takes O(n + d log d) time for d
// distinct texts, O(n + spread) for a number key.
// REQUIRES: n >= 2; scratch is 8-byte aligned and holds 16 n bytes; group_mark is one bit,
// above every position.
RankedOrder OrderByRanks(const Applicant* records, uint32_t n, SortKey key, bool ascending,
                         uint32_t group_mark, uint64_t* scratch);

#endif  // VERMOLA_DATA_SORT_SORT_RANKS_H_

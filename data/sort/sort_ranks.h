// The ordering by counting ranks, for a key with few distinct values: the cheaper way when it
// applies, tried before the ordering by pieces.
#ifndef VERMOLA_DATA_SORT_SORT_RANKS_H_
#define VERMOLA_DATA_SORT_SORT_RANKS_H_

#include <cstdint>

#include "data/record/applicant.h"
#include "data/sort/sort_key.h"
#include "data/sort/sort_scratch.h"
#include "data/sort/sort_tuning.h"

struct RankedOrder {
  bool ordered;     // false: the key has too many distinct values to be counted here
  uint32_t groups;  // when ordered, the distinct keys among the records
};

// Orders the positions 0..n-1 of records by key into plan.order, from the least key when
// ascending and from the greatest otherwise, equal keys by position. Ascending, it also marks
// the first element of each group of equal keys and sets plan.rank[p] to the rank of the group
// of the record at position p, 0 for the least key; descending, nothing is marked or ranked.
// Works in the ranks' rooms of plan. Gives up, the order and the ranks then holding anything,
// when the key has more distinct values than pay for counting them (MostRankedValues) or than
// the rooms hold; at most 65,536 groups when it orders. Takes O(n + d log d) time for d distinct
// texts, O(n + spread) for a number key.
// REQUIRES: n >= 2, n == plan.n.
RankedOrder OrderByRanks(const Applicant* records, uint32_t n, SortKey key, bool ascending,
                         const ScratchPlan& plan, SortRun* run);

#endif  // VERMOLA_DATA_SORT_SORT_RANKS_H_

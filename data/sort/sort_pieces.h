// The ordering by key pieces in radix passes, for any key: the way of the keys with many distinct
// values.
#ifndef VERMOLA_DATA_SORT_SORT_PIECES_H_
#define VERMOLA_DATA_SORT_SORT_PIECES_H_

#include <cstdint>

#include "data/record/applicant.h"
#include "data/sort/sort_key.h"
#include "data/sort/sort_scratch.h"
#include "data/sort/sort_tuning.h"

// Orders the positions 0..n-1 of records by key into plan.order, from the least key when
// ascending and from the greatest otherwise, equal keys by position. Ascending, it marks the
// first element of each group of equal keys and returns the number of groups; descending, it
// marks nothing and returns 0. Works in plan.entries and plan.spare_entries.
// REQUIRES: n >= 2, n == plan.n.
uint32_t OrderByPieces(const Applicant* records, uint32_t n, SortKey key, bool ascending,
                       const ScratchPlan& plan, SortRun* run);

#endif  // VERMOLA_DATA_SORT_SORT_PIECES_H_

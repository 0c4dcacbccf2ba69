// The counting of greater keys, ascending: for each member of a group of equal keys, how many
// records of greater keys stand before it in the table, which tells the placing of the groups
// when the exchange sort's passes free it.
#ifndef VERMOLA_DATA_SORT_SORT_GREATER_H_
#define VERMOLA_DATA_SORT_SORT_GREATER_H_

#include <cstdint>

#include "data/sort/sort_scratch.h"
#include "data/sort/sort_tuning.h"

// plan.greater_before[i] := how many records of a greater key stand before the record at
// position plan.order[i], for each i in a group of two or more; anything for the others. groups:
// the number of groups; ranks_by_position: plan.rank already holds each record's group rank by
// position. Works in plan's rooms before the order (bytes 0 .. 8n).
// REQUIRES: plan.order ascending by key, equal keys by position, each group's first marked;
// plan.n >= 2.
void CountGreaterKeys(uint32_t groups, bool ranks_by_position, const ScratchPlan& plan,
                      SortRun* run);

#endif  // VERMOLA_DATA_SORT_SORT_GREATER_H_

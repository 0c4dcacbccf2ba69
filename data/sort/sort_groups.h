// The placing of the groups, ascending: the order within each group of equal keys that the
// exchange sort's passes leave, from the counts of greater keys.
#ifndef VERMOLA_DATA_SORT_SORT_GROUPS_H_
#define VERMOLA_DATA_SORT_SORT_GROUPS_H_

#include "data/sort/sort_scratch.h"
#include "data/sort/sort_tuning.h"

// Reorders the members of each group of plan.order as the passes leave them and clears the
// groups' marks. Uses up plan.greater_before and works in plan.group_room.
// REQUIRES: plan.order ascending by key, equal keys by position, each group's first marked;
// plan.greater_before as CountGreaterKeys leaves it.
void PlaceGroups(const ScratchPlan& plan, SortRun* run);

#endif  // VERMOLA_DATA_SORT_SORT_GROUPS_H_

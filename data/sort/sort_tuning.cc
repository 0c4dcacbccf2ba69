/*
 * Holds the sort's tuning in force and its running path totals as two globals: finished sorts add
 * to the totals, a reader takes and clears them, and scoped objects swap the tuning.
 */
#include "data/sort/sort_tuning.h"

namespace {

SortTuning active_tuning;
SortPaths paths_taken;

}  // namespace

// The reference is to the live global, so a kept one sees later scoped changes; copy it for fixed
// values.
const SortTuning& ActiveSortTuning() { return active_tuning; }

void CountSortPaths(const SortPaths& taken) {
  // Summed field by field: a counter added to SortPaths needs its own line here, or its total
  // stays 0.
  paths_taken.ranked_orders += taken.ranked_orders;
  paths_taken.two_scatter_orders += taken.two_scatter_orders;
  paths_taken.piece_orders += taken.piece_orders;
  paths_taken.compared_runs += taken.compared_runs;
  paths_taken.shared_first_pieces += taken.shared_first_pieces;
  paths_taken.rank_digit_counts += taken.rank_digit_counts;
  paths_taken.wide_rank_counts += taken.wide_rank_counts;
  paths_taken.plain_sum_counts += taken.plain_sum_counts;
  paths_taken.tree_counts += taken.tree_counts;
  paths_taken.word_placed_groups += taken.word_placed_groups;
  paths_taken.queued_groups += taken.queued_groups;
  paths_taken.shifted_list_groups += taken.shifted_list_groups;
  paths_taken.bit_placed_groups += taken.bit_placed_groups;
}

SortPaths TakeSortPaths() {
  const SortPaths taken = paths_taken;
  paths_taken = SortPaths{};
  return taken;
}

// The old tuning is saved before the body overwrites it, so nested scopes unwind correctly when
// destroyed in reverse order.
ScopedSortTuning::ScopedSortTuning(const SortTuning& tuning) : before_(active_tuning) {
  active_tuning = tuning;
}

ScopedSortTuning::~ScopedSortTuning() { active_tuning = before_; }

// The sort's seven cost decisions, each one small function over the thresholds of SortTuning, and
// the count of the paths that a sort took. Every path gives the same order; the decisions only
// pick the cheapest. A sort takes its tuning as a parameter (OrderRecordsTuned, sort.h): the
// product the defaults, the tests thresholds that force each path at a few hundred records, the
// benchmark each path at full size; each reads back which paths ran.
#ifndef VERMOLA_DATA_SORT_SORT_TUNING_H_
#define VERMOLA_DATA_SORT_SORT_TUNING_H_

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

// The thresholds of the decisions. The defaults are the measured ones.
struct SortTuning {
  // Ranks or pieces, for a text key: counted by ranks while at most one record in this many
  // brings a text not met before (and the texts fit the scratch). At least 1; its largest
  // value: never.
  uint32_t records_per_ranked_text = 8;
  // Ranks or pieces, for a number key: counted by ranks while its values span at most this many
  // (and their counts fit the scratch, which alone limits it by default). 0: never.
  uint32_t widest_ranked_spread = std::numeric_limits<uint32_t>::max();
  // Rank digits or bit set, for the counts of greater keys: the ranks' digits while at least one
  // record in this many shares its key with one before it. At least 1; 1: never; its largest
  // value: always (up to 2^20 groups).
  uint32_t records_per_shared_key = 4;
  // Rank digits or bit set, by their costs in steps of the tree's walk: a record's share of a
  // pass over the digits, and the placing of its rank at its position where the ordering did not
  // leave the ranks so (a write in the order's random order). Both 0: the digits whenever the
  // records share keys as above.
  uint32_t digit_steps_per_pass = 5;
  uint32_t rank_placing_steps = 20;
  // Narrow or wide ranks, for the rank digits: ranks of at most this many bits go through every
  // pass as 16-bit words; wider ones, of up to 4 bits more, are read as 32-bit words by the first
  // pass (wider still: the bit set). 2 .. 16; 16, the word's size, by default.
  uint32_t rank_word_bits = 16;
  // Plain sums or tree counts over the bit set: the steps of one count by plain sums within a
  // stretch of 32,768 positions (a sum of up to 63 blocks and 7 words), and of their setting up
  // for each record, against the tree's walk for each record and count. Both 0: always sums; the
  // largest value: always the tree.
  uint32_t sum_steps_per_count = 36;
  uint32_t sum_steps_per_record = 3;
  // One word or the rest, for placing a group: a group of 3 up to this many members (at most
  // 64) placed with its slots as the bits of one word. 0: never.
  uint32_t word_placement_most = 64;
  // Queue or list, for placing a larger group: the queue while its turns cost at most this many
  // steps for each member and level of a tree over the group. 0: the list whenever the queue turns.
  uint32_t list_steps_per_member_level = 2;
  // Shifted list or bit placement: the list shifted in place for a group of at most this many
  // members. A group of 64 or fewer always shifts. 0: bits for every larger group.
  uint32_t shifted_list_most = 128;
  // Short runs compared directly: a run of at most this many records tied on their pieces is
  // ordered by comparing the rest of their texts rather than by further pieces. 1: never.
  uint32_t compared_run_most = 32;
};

// How many times each path was taken: an ordering, a count of greater keys, or a group placed.
struct SortPaths {
  uint64_t ranked_orders = 0;        // ordered by counting ranks
  uint64_t piece_orders = 0;         // ordered by radix passes over key pieces
  uint64_t compared_runs = 0;        // runs of tied pieces ordered by comparing their texts
  uint64_t shared_first_pieces = 0;  // of the piece orders, all first pieces equal, read at once
  uint64_t rank_digit_counts = 0;    // greater keys counted over the ranks' digits
  uint64_t wide_rank_counts = 0;     // of those, ranks read as 32-bit words by the first pass
  uint64_t plain_sum_counts = 0;     // greater keys counted in a bit set with plain sums
  uint64_t tree_counts = 0;          // greater keys counted in a bit set with a Fenwick tree
  uint64_t word_placed_groups = 0;   // groups placed with their slots in one word
  uint64_t queued_groups = 0;        // groups placed by turning their queue
  uint64_t shifted_list_groups = 0;  // groups placed by shifting their list
  uint64_t bit_placed_groups = 0;    // groups placed by taking their slots from bits
};

// One sort's tuning and the paths it takes; each stage reads the one and adds to the other.
struct SortRun {
  SortTuning tuning;
  SortPaths taken;
};

// *to += from, count by count.
inline void AddSortPaths(const SortPaths& from, SortPaths* to) {
  to->ranked_orders += from.ranked_orders;
  to->piece_orders += from.piece_orders;
  to->compared_runs += from.compared_runs;
  to->shared_first_pieces += from.shared_first_pieces;
  to->rank_digit_counts += from.rank_digit_counts;
  to->wide_rank_counts += from.wide_rank_counts;
  to->plain_sum_counts += from.plain_sum_counts;
  to->tree_counts += from.tree_counts;
  to->word_placed_groups += from.word_placed_groups;
  to->queued_groups += from.queued_groups;
  to->shifted_list_groups += from.shifted_list_groups;
  to->bit_placed_groups += from.bit_placed_groups;
}

// Ranks or pieces: the most distinct values worth counting by ranks for a key of n records,
// texts for a text key (each one a dictionary entry and a place in the sort of the texts), the
// spread of the values for a number key (each value one count, summed in a pass).
inline uint32_t MostRankedValues(const SortTuning& t, bool text_key, uint32_t n) {
  return text_key ? n / t.records_per_ranked_text : t.widest_ranked_spread;
}

// The passes of the rank digits over ranks of rank_bits bits: a wide first pass of up to 5 bits
// when they pass word_bits, then passes of at most 4 bits over the lowest word_bits - 1 (or all).
constexpr int RankDigitPasses(int rank_bits, int word_bits) {
  const bool wide = rank_bits > word_bits;
  const int kept = wide ? word_bits - 1 : rank_bits;
  return (wide ? 1 : 0) + (kept + 3) / 4;
}

// Rank digits or bit set: the passes over every rank's digits, against a bit set asked only for
// the members of groups, which costs less when most records stand alone, or when the ranks are
// many and must first be placed by position; the passes take ranks of at most rank_word_bits + 4
// bits (2^20 groups by default). The members of groups are taken as twice the records that share
// a key with one before them, or all: the tree's walk for each, and for each record.
inline bool RankDigitsPay(const SortTuning& t, uint32_t n, uint32_t groups,
                          bool ranks_by_position) {
  const int word_bits = static_cast<int>(std::clamp(t.rank_word_bits, 2u, 16u));
  const int rank_bits = static_cast<int>(std::bit_width(groups - 1));
  if (rank_bits > word_bits + 4 || n - groups < n / t.records_per_shared_key) return false;
  const uint64_t digits =
      uint64_t{n} * (uint64_t{t.digit_steps_per_pass} * RankDigitPasses(rank_bits, word_bits) +
                     (ranks_by_position ? 0 : t.rank_placing_steps));
  const uint64_t counted = std::min<uint64_t>(n, 2 * uint64_t{n - groups});
  const uint64_t tree = (n + counted) * std::bit_width(n / 64 + 1);
  return digits <= tree;
}

// Plain sums or tree counts, for n records of which `counted` are members of groups of two or
// more: the sums cost a few steps a count, more with each stretch before it; the tree a walk of
// its depth for each gathering and each count. Below 64 records always the sums: the tree's
// blocks of 512 positions would not pay, nor fit the room of a few records.
inline bool PlainSumsPay(const SortTuning& t, uint32_t n, uint64_t counted) {
  if (n < 64) return true;
  const uint64_t depth = std::bit_width(n / 64 + 1);
  const uint64_t sums = uint64_t{t.sum_steps_per_record} * n +
                        counted * (n / 32768 + uint64_t{t.sum_steps_per_count});
  const uint64_t tree = (n + counted) * depth;
  return sums <= tree;
}

// One word, for a group of size members: its slots as the bits of a word in a register cost a
// few steps a member, less than the queue's copy of a stretch for each, even when the stretches
// are short; two members stand as the queue leaves them with no turning at all.
inline bool WordPlacementPays(const SortTuning& t, uint32_t size) {
  return size > 2 && size <= std::min<uint32_t>(t.word_placement_most, 64);
}

// Queue or list, for a group of size >= 2: the queue when its turns (turns(), the moves the
// queue would make, at most size (size - 1) / 2) cost no more than the list's walks of a tree
// over the group, size (log size + 1) steps each; a small group never counts its turns.
template <typename CountTurns>
bool QueuePays(const SortTuning& t, uint32_t size, CountTurns turns) {
  const uint64_t member_levels = uint64_t{size} * (std::bit_width(size) + 1);
  const uint64_t f = t.list_steps_per_member_level;
  if (size - 1 <= 2 * f * (std::bit_width(size) + 1)) return true;
  // turns <= f * member_levels, with no overflow for any f.
  return (turns() + member_levels - 1) / member_levels <= f;
}

// Shifted list or bit placement, for a group of size members: shifting costs a move of half the
// list for each member, less than the bits' walk for a hundred members or so; below 65 the bits
// would not pay at all (nor fit the group's room in a table of a few records).
inline bool ShiftedListPays(const SortTuning& t, uint32_t size) {
  return size <= std::max<uint32_t>(t.shifted_list_most, 64);
}

// Short runs compared directly, for a run of m records tied on their pieces whose texts go on:
// reading each one's text once and comparing them costs less than further radix passes.
inline bool ComparingPays(const SortTuning& t, uint32_t m) { return m <= t.compared_run_most; }

#endif  // VERMOLA_DATA_SORT_SORT_TUNING_H_

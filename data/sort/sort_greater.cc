#include "data/sort/sort_greater.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "data/sort/sort_bits.h"
#include "data/sort/sort_order.h"

namespace {

// How the greater keys are counted.
//
// When enough records share keys (RankDigitsPay) and there are at most 65,536 groups: from each
// record's group rank, in passes over the ranks' digits, the highest first. Each pass counts,
// within the records of the same higher digits and in one sequential pass, those of a greater
// digit before each one, and orders them on by the digit; after the last pass the records stand
// by rank, equal ones by position, which is the order, and their counts sum what every digit
// added. Every record takes part in the passes, where the bit set asks only for the members of
// groups: the passes pay when those are many.
//
// Otherwise, when most records stand alone: a bit set of the positions of greater keys, filled from
// the greatest group down; a group's members each count the bits before their position, then the
// group's own are set. The counts are kept over the bit set as plain sums of blocks and stretches,
// or as a Fenwick tree over its words (PlainSumsPay).

// The most groups whose ranks are counted: a rank is 16 bits.
constexpr uint32_t kRankedGroupsMost = uint32_t{1} << 16;

// The bits of a rank counted in one pass of CountGreaterFromRanks: a digit of at most 16 values.
constexpr int kRankDigitBits = 4;

// rank[p] := the group rank (0 for the least key) of the record at position p. REQUIRES: order
// as for CountGreaterKeys; at most kRankedGroupsMost groups.
void RanksByPosition(uint32_t n, const uint32_t* order, uint16_t* rank) {
  for (uint32_t i = 0, r = 0; i < n; ++i) {
    r += (order[i] >> 31) & (i > 0 ? 1u : 0u);
    rank[order[i] & kPositionMask] = static_cast<uint16_t>(r);
  }
}

// One pass over records ordered by the bits of their ranks above shift + bits, equal ones by
// position: each record's count (0 on the first pass) grows by the records before it of the same
// higher bits and a greater digit (the `bits` bits from shift), and the records go on, with their
// counts and, but on the last pass, their ranks, ordered by the bits from shift up.
template <bool kFirst, bool kLast>
void CountRankDigit(uint32_t n, int shift, int bits, const uint16_t* rank_in,
                    const uint32_t* count_in, uint16_t* rank_out, uint32_t* count_out) {
  const uint32_t digit_mask = (uint32_t{1} << bits) - 1;
  for (uint32_t begin = 0; begin < n;) {
    // The run of the same higher bits, and where each digit's records go.
    const uint32_t higher = rank_in[begin] >> (shift + bits);
    uint32_t to[1 << kRankDigitBits] = {};
    uint32_t end = begin;
    for (; end < n && (uint32_t{rank_in[end]} >> (shift + bits)) == higher; ++end) {
      ++to[(rank_in[end] >> shift) & digit_mask];
    }
    for (uint32_t d = 0, at = begin; d <= digit_mask; ++d) {
      const uint32_t count = to[d];
      to[d] = at;
      at += count;
    }
    // above[d]: the records so far of the run with a digit greater than d.
    alignas(16) uint32_t above[1 << kRankDigitBits] = {};
    for (uint32_t i = begin; i < end; ++i) {
      const uint32_t rank = rank_in[i];
      const uint32_t digit = (rank >> shift) & digit_mask;
      const uint32_t count = (kFirst ? 0 : count_in[i]) + above[digit];
      for (uint32_t d = 0; d < (1u << kRankDigitBits); ++d) above[d] += d < digit ? 1 : 0;
      const uint32_t at = to[digit]++;
      count_out[at] = count;
      if constexpr (!kLast) rank_out[at] = static_cast<uint16_t>(rank);
    }
    begin = end;
  }
}

// The counts from the group ranks by position in plan.rank, the passes alternating between
// rank and other_rank, and between other_count and greater_before so that the last pass writes
// greater_before.
void CountGreaterFromRanks(uint32_t groups, const ScratchPlan& plan) {
  const uint32_t n = plan.n;
  const int rank_bits = std::bit_width(groups - 1);
  if (rank_bits == 0) {
    std::fill(plan.greater_before.begin(), plan.greater_before.end(), 0u);
    return;
  }
  const int passes = (rank_bits + kRankDigitBits - 1) / kRankDigitBits;
  uint16_t* const ranks[2] = {plan.rank.data(), plan.other_rank.data()};
  uint32_t* const counts[2] = {plan.greater_before.data(), plan.other_count.data()};
  const uint32_t* count_in = nullptr;
  int shift = rank_bits;
  for (int pass = 0; pass < passes; ++pass) {
    const int bits = (shift + (passes - pass) - 1) / (passes - pass);
    shift -= bits;
    const uint16_t* rank_in = ranks[pass % 2];
    uint16_t* rank_out = ranks[(pass + 1) % 2];
    uint32_t* count_out = counts[(passes - 1 - pass) % 2];
    const bool first = pass == 0;
    const bool last = pass + 1 == passes;
    if (first && last) {
      CountRankDigit<true, true>(n, shift, bits, rank_in, count_in, rank_out, count_out);
    } else if (first) {
      CountRankDigit<true, false>(n, shift, bits, rank_in, count_in, rank_out, count_out);
    } else if (last) {
      CountRankDigit<false, true>(n, shift, bits, rank_in, count_in, rank_out, count_out);
    } else {
      CountRankDigit<false, false>(n, shift, bits, rank_in, count_in, rank_out, count_out);
    }
    count_in = count_out;
  }
}

// Positions as bits, with a Fenwick tree over the 64-bit words' counts: a gathering and a count
// each walk the tree, which pays when most records are counted. Holds 12 bytes a 64 positions.
struct TreeCounts {
  uint64_t* bits;
  uint32_t* tree;
  uint32_t bit_words;

  TreeCounts(uint32_t n, ScratchRoom* room) {
    bit_words = (n + 63) / 64;
    bits = Take<uint64_t>(room, bit_words).data();
    tree = Take<uint32_t>(room, size_t{bit_words} + 1).data();
    std::memset(bits, 0, size_t{bit_words} * sizeof(uint64_t));
    std::memset(tree, 0, (size_t{bit_words} + 1) * sizeof(uint32_t));
  }
  uint32_t Before(uint32_t p) const {
    return FenwickPrefix(tree, p / 64) + BitCount(bits[p / 64] & ((uint64_t{1} << (p % 64)) - 1));
  }
  void Gather(uint32_t p) {
    bits[p / 64] |= uint64_t{1} << (p % 64);
    FenwickAdd(tree, bit_words, p / 64, 1);
  }
};

// Positions as bits, with plain counts of their blocks of 512 bits and of their stretches of 64
// blocks: a gathering costs three additions, a count a sum over the stretches before it, at most
// 63 blocks and 7 words, which pays when few records are counted. Holds under 9 bytes a 64
// positions.
struct SumCounts {
  static constexpr uint32_t kBlockWords = 8;      // 512 bits
  static constexpr uint32_t kStretchBlocks = 64;  // 32,768 bits
  uint64_t* bits;
  uint32_t* block_count;
  uint32_t* stretch_count;

  SumCounts(uint32_t n, ScratchRoom* room) {
    const uint32_t bit_words = (n + 63) / 64;
    const uint32_t blocks = bit_words / kBlockWords + 1;
    const uint32_t stretches = blocks / kStretchBlocks + 1;
    bits = Take<uint64_t>(room, bit_words).data();
    block_count = Take<uint32_t>(room, blocks).data();
    stretch_count = Take<uint32_t>(room, stretches).data();
    std::memset(bits, 0, size_t{bit_words} * sizeof(uint64_t));
    std::memset(block_count, 0, size_t{blocks} * sizeof(uint32_t));
    std::memset(stretch_count, 0, size_t{stretches} * sizeof(uint32_t));
  }
  uint32_t Before(uint32_t p) const {
    const uint32_t word = p / 64;
    const uint32_t block = word / kBlockWords;
    const uint32_t stretch = block / kStretchBlocks;
    uint32_t count = 0;
    for (uint32_t k = 0; k < stretch; ++k) count += stretch_count[k];
    for (uint32_t k = stretch * kStretchBlocks; k < block; ++k) count += block_count[k];
    for (uint32_t k = block * kBlockWords; k < word; ++k) count += BitCount(bits[k]);
    return count + BitCount(bits[word] & ((uint64_t{1} << (p % 64)) - 1));
  }
  void Gather(uint32_t p) {
    bits[p / 64] |= uint64_t{1} << (p % 64);
    ++block_count[p / 64 / kBlockWords];
    ++stretch_count[p / 64 / kBlockWords / kStretchBlocks];
  }
};

// Walks the groups from the greatest key down: each member of a group of two or more gets from
// counts how many of the positions gathered so far stand before its own, then the group's
// positions are gathered. Counts: Before(p) and Gather(p).
template <typename Counts>
void CountGreaterWith(uint32_t n, const uint32_t* order, uint32_t* greater_before, Counts* counts) {
  for (uint32_t end = n; end > 0;) {
    const uint32_t begin = GroupBegin(order, end);
    if (end - begin > 1) {
      for (uint32_t i = begin; i < end; ++i)
        greater_before[i] = counts->Before(order[i] & kPositionMask);
    } else {
      greater_before[begin] = 0;
    }
    if (begin > 0) {
      for (uint32_t i = begin; i < end; ++i) counts->Gather(order[i] & kPositionMask);
    }
    end = begin;
  }
}

// The counts in a bit set over plan.count_room, with plain sums or a tree over it, whichever
// costs less for the members to be counted.
void CountGreaterInBits(const ScratchPlan& plan, SortRun* run) {
  const uint32_t n = plan.n;
  const uint32_t* order = plan.order.data();
  uint64_t counted = 0;  // members of groups of two or more
  for (uint32_t i = 0, begin = 0; i <= n; ++i) {
    if (i == n || (i > begin && (order[i] & kGroupStart) != 0)) {
      counted += i - begin > 1 ? i - begin : 0;
      begin = i;
    }
  }
  ScratchRoom room = RoomOf(plan.count_room);
  if (PlainSumsPay(run->tuning, n, counted)) {
    ++run->taken.plain_sum_counts;
    SumCounts counts(n, &room);
    CountGreaterWith(n, order, plan.greater_before.data(), &counts);
  } else {
    ++run->taken.tree_counts;
    TreeCounts counts(n, &room);
    CountGreaterWith(n, order, plan.greater_before.data(), &counts);
  }
}

}  // namespace

void CountGreaterKeys(uint32_t groups, bool ranks_by_position, const ScratchPlan& plan,
                      SortRun* run) {
  if (groups <= kRankedGroupsMost && RankDigitsPay(run->tuning, plan.n, groups)) {
    ++run->taken.rank_digit_counts;
    if (!ranks_by_position) RanksByPosition(plan.n, plan.order.data(), plan.rank.data());
    CountGreaterFromRanks(groups, plan);
  } else {
    CountGreaterInBits(plan, run);
  }
}

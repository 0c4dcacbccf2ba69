#include "data/sort/sort_greater.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "data/sort/sort_bits.h"
#include "data/sort/sort_order.h"

namespace {

// How the greater keys are counted.
//
// When enough records share keys, the passes cost less than the bit set's tree (RankDigitsPay)
// and there are at most 2^20 groups: from each record's group rank, in passes over the ranks'
// digits, the highest first. Each pass counts, within the records of the same higher digits and
// in one sequential pass, those of a greater digit before each one, and orders them on by the
// digit; after the last pass the records stand by rank, equal ones by position, which is the
// order, and their counts sum what every digit added. Every record takes part in the passes,
// where the bit set asks only for the members of groups: the passes pay when those are many,
// and their ranks few enough for few passes or left by position by the ordering.
//
// The ranks go from pass to pass as 16-bit words. Ranks of more bits (more than 65,536 groups by
// default: SortTuning::rank_word_bits) are read as 32-bit words by the first pass, whose digit
// takes all the bits above the lowest 15; it hands on the lowest 16, the last of them its digit's
// lowest bit. That is enough to tell the runs of the same higher digits apart in every later
// pass, since the ranks are dense (each rank below the number of groups has a record): one run's
// higher digits are one more than the run's before it.
//
// Otherwise, when most records stand alone: a bit set of the positions of greater keys, filled from
// the greatest group down; a group's members each count the bits before their position, then the
// group's own are set. The counts are kept over the bit set as plain sums of blocks and stretches,
// or in levels of eight counts with a Fenwick tree above them (PlainSumsPay).

// The bits of a rank counted in one pass of CountGreaterFromRanks but a wide first one: a digit of
// at most 16 values; a wide first pass counts a digit of up to 32.
constexpr int kRankDigitBits = 4;
constexpr int kWideDigitBits = 5;
static_assert(RankDigitPasses(3 * kRankDigitBits, 16) == 3 &&
                  RankDigitPasses(16 + kWideDigitBits, 16) == 1 + 15 / kRankDigitBits + 1,
              "the cost of the rank digits counts their passes");

// A count for each of a digit's 2^kBits values, in vectors of four. Each record adds one to the
// counts of the digits below its own: written as vector operations, since left a loop over the
// values the compilers unroll it at some levels into a branch on each one, which random digits
// mispredict (g++ 12 at -O3 runs the passes about twice as slow so).
using DigitLanes = int32_t __attribute__((vector_size(16)));
template <int kBits>
struct DigitCounts {
  static constexpr int kVectors = (1 << kBits) / 4;
  DigitLanes lanes[kVectors];
};

template <int kBits>
inline uint32_t CountOf(const DigitCounts<kBits>& counts, uint32_t digit) {
  return static_cast<uint32_t>(counts.lanes[digit / 4][digit % 4]);
}

template <int kBits>
inline void CountAbove(DigitCounts<kBits>* counts, uint32_t digit) {
  const DigitLanes splat = DigitLanes{} + static_cast<int32_t>(digit);
  // A true comparison is -1 in its lane. Unrolled so that g++ -O2 keeps the lanes' values in
  // registers rather than loading them for each vector.
#pragma GCC unroll 8
  for (int k = 0; k < DigitCounts<kBits>::kVectors; ++k) {
    counts->lanes[k] -= (DigitLanes{0, 1, 2, 3} + 4 * k) < splat;
  }
}

// rank[p] := the group rank (0 for the least key) of the record at position p, for Rank a 16-bit
// word when the ranks fit it. REQUIRES: order as for CountGreaterKeys.
template <typename Rank>
void RanksByPosition(uint32_t n, const uint32_t* order, Rank* rank) {
  for (uint32_t i = 0, r = 0; i < n; ++i) {
    r += (order[i] >> 31) & (i > 0 ? 1u : 0u);
    rank[order[i] & kPositionMask] = static_cast<Rank>(r);
  }
}

// One pass over records ordered by the bits of their ranks above shift + bits, equal ones by
// position: each record's count (0 on the first pass) grows by the records before it of the same
// higher bits and a greater digit (the `bits` bits from shift), and the records go on, with their
// counts and, but on the last pass, the lowest 16 bits of their ranks, ordered by the bits from
// shift up. The run of the same higher bits is told by the lowest of them, the ranks being
// dense. REQUIRES: bits <= kDigitBits.
template <typename RankIn, int kDigitBits, bool kFirst, bool kLast>
void CountRankDigit(uint32_t n, int shift, int bits, const RankIn* rank_in,
                    const uint32_t* count_in, uint16_t* rank_out, uint32_t* count_out) {
  const uint32_t digit_mask = (uint32_t{1} << bits) - 1;
  const int run_bit = shift + bits;
  for (uint32_t begin = 0; begin < n;) {
    // The run of the same higher bits, and where each digit's records go.
    const uint32_t run_parity = (uint32_t{rank_in[begin]} >> run_bit) & 1;
    uint32_t to[1 << kDigitBits] = {};
    uint32_t end = begin;
    for (; end < n && ((uint32_t{rank_in[end]} >> run_bit) & 1) == run_parity; ++end) {
      ++to[(rank_in[end] >> shift) & digit_mask];
    }
    for (uint32_t d = 0, at = begin; d <= digit_mask; ++d) {
      const uint32_t count = to[d];
      to[d] = at;
      at += count;
    }
    // above[d]: the records so far of the run with a digit greater than d.
    DigitCounts<kDigitBits> above{};
    for (uint32_t i = begin; i < end; ++i) {
      const uint32_t rank = rank_in[i];
      const uint32_t digit = (rank >> shift) & digit_mask;
      const uint32_t count = (kFirst ? 0 : count_in[i]) + CountOf(above, digit);
      CountAbove(&above, digit);
      const uint32_t at = to[digit]++;
      count_out[at] = count;
      if constexpr (!kLast) rank_out[at] = static_cast<uint16_t>(rank);
    }
    begin = end;
  }
}

// The counts from the group ranks, the passes alternating between rank and other_rank, and
// between other_count and greater_before so that the last pass writes greater_before. Ranks of
// at most word_bits bits go through every pass in 16-bit words, by position in plan.rank when
// ranks_by_position; wider ones are made here by position in whichever of other_count and
// greater_before the first pass does not write. REQUIRES: ranks of at most word_bits + 4 bits,
// word_bits in 2 .. 16.
void CountGreaterFromRanks(uint32_t groups, bool ranks_by_position, int word_bits,
                           const ScratchPlan& plan, SortRun* run) {
  const uint32_t n = plan.n;
  const int rank_bits = static_cast<int>(std::bit_width(groups - 1));
  if (rank_bits == 0) {
    std::fill(plan.greater_before.begin(), plan.greater_before.end(), 0u);
    return;
  }
  const bool wide = rank_bits > word_bits;
  // A wide first pass takes the bits above the lowest word_bits - 1, the others at most 4 each.
  const int kept = wide ? word_bits - 1 : rank_bits;
  const int passes = RankDigitPasses(rank_bits, word_bits);
  uint16_t* const ranks[2] = {plan.rank.data(), plan.other_rank.data()};
  uint32_t* const counts[2] = {plan.greater_before.data(), plan.other_count.data()};
  const uint32_t* count_in = nullptr;
  int shift = rank_bits;
  for (int pass = 0; pass < passes; ++pass) {
    const int bits =
        wide && pass == 0 ? rank_bits - kept : (shift + (passes - pass) - 1) / (passes - pass);
    shift -= bits;
    const uint16_t* rank_in = ranks[pass % 2];
    uint16_t* rank_out = ranks[(pass + 1) % 2];
    uint32_t* count_out = counts[(passes - 1 - pass) % 2];
    const bool first = pass == 0;
    const bool last = pass + 1 == passes;
    if (first && wide) {
      ++run->taken.wide_rank_counts;
      uint32_t* wide_rank = counts[passes % 2];
      RanksByPosition(n, plan.order.data(), wide_rank);
      CountRankDigit<uint32_t, kWideDigitBits, true, false>(n, shift, bits, wide_rank, count_in,
                                                            rank_out, count_out);
    } else if (first) {
      if (!ranks_by_position) RanksByPosition(n, plan.order.data(), ranks[0]);
      if (last) {
        CountRankDigit<uint16_t, kRankDigitBits, true, true>(n, shift, bits, rank_in, count_in,
                                                             rank_out, count_out);
      } else {
        CountRankDigit<uint16_t, kRankDigitBits, true, false>(n, shift, bits, rank_in, count_in,
                                                              rank_out, count_out);
      }
    } else if (last) {
      CountRankDigit<uint16_t, kRankDigitBits, false, true>(n, shift, bits, rank_in, count_in,
                                                            rank_out, count_out);
    } else {
      CountRankDigit<uint16_t, kRankDigitBits, false, false>(n, shift, bits, rank_in, count_in,
                                                             rank_out, count_out);
    }
    count_in = count_out;
  }
}

// Positions as bits, counted in three levels of eights and a Fenwick tree above them: for each
// 64-bit word, the count of the words before it in its block of eight; for each block, of the
// blocks before it in its stretch of eight (4,096 positions); for each stretch, of the stretches
// before it in its span of eight (32,768 positions); the tree over the spans' counts. Each level
// keeps the eight counts of one eight in a vector of 16-bit counts, so a gathering adds to a
// level in one vector operation and a count reads one lane of it: the levels take the tree's
// lowest nine steps, of a walk that each gathering and count make, which pays when most records
// are counted. The tree, 4 bytes a span, stays in the nearest caches. Holds under 9 bytes a 64
// positions.
struct TreeCounts {
  static constexpr int kLevels = 3;
  static constexpr int kSpanShift = 6 + 3 * kLevels;  // positions of a span: 2^15
  // Eight counts of 16 bits (at most 7 * 4,096 each).
  using EightCounts = int16_t __attribute__((vector_size(16)));
  uint64_t* bits;
  EightCounts* before[kLevels];  // level l: one vector for each 2^(9 + 3 l) positions
  uint32_t* tree;
  int depth;  // the tree is over 2^depth spans

  TreeCounts(uint32_t n, ScratchRoom* room) {
    const uint32_t spans = ((n - 1) >> kSpanShift) + 1;
    depth = static_cast<int>(std::bit_width(spans - 1));
    const size_t nodes = (size_t{1} << depth) + 1;
    const size_t words = (size_t{n} + 63) / 64;
    bits = Take<uint64_t>(room, words).data();
    std::memset(bits, 0, words * sizeof(uint64_t));
    for (int l = 0; l < kLevels; ++l) {
      const int shift = 9 + 3 * l;  // positions of one vector's eight units
      const size_t vectors = ((size_t{n} - 1) >> shift) + 1;
      before[l] = Take<EightCounts>(room, vectors).data();
      std::memset(before[l], 0, vectors * sizeof(EightCounts));
    }
    tree = Take<uint32_t>(room, nodes).data();
    std::memset(tree, 0, nodes * sizeof(uint32_t));
  }
  uint32_t Before(uint32_t p) const {
    uint32_t count = FenwickPrefix(tree, depth, p >> kSpanShift) +
                     BitCount(bits[p / 64] & ((uint64_t{1} << (p % 64)) - 1));
    for (int l = 0; l < kLevels; ++l) {
      const uint32_t unit = p >> (6 + 3 * l);  // the word, block or stretch
      count += static_cast<uint32_t>(before[l][unit / 8][unit % 8]);
    }
    return count;
  }
  // Asks for the lines that Before(p) and Gather(p) take but the tree's and the top level's.
  void Prefetch(uint32_t p) const {
    __builtin_prefetch(&bits[p / 64]);
    __builtin_prefetch(&before[0][p >> 9]);
    __builtin_prefetch(&before[1][p >> 12]);
  }
  void Gather(uint32_t p) {
    bits[p / 64] |= uint64_t{1} << (p % 64);
    for (int l = 0; l < kLevels; ++l) {
      const uint32_t unit = p >> (6 + 3 * l);
      // One more for each unit of the eight after this one (a true comparison is -1).
      const EightCounts splat = EightCounts{} + static_cast<int16_t>(unit % 8);
      before[l][unit / 8] -= EightCounts{0, 1, 2, 3, 4, 5, 6, 7} > splat;
    }
    FenwickAdd(tree, depth, p >> kSpanShift, 1);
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
  void Prefetch(uint32_t p) const { __builtin_prefetch(&bits[p / 64]); }
  void Gather(uint32_t p) {
    bits[p / 64] |= uint64_t{1} << (p % 64);
    ++block_count[p / 64 / kBlockWords];
    ++stretch_count[p / 64 / kBlockWords / kStretchBlocks];
  }
};

// How many records ahead of its count or gathering a position's bits are asked for: the
// positions come in the order of keys, at random in a bit set that outgrows the nearest caches
// from a few million records on.
constexpr uint32_t kCountAhead = 16;

// Walks the groups from the greatest key down: each member of a group of two or more gets from
// counts how many of the positions gathered so far stand before its own, then the group's
// positions are gathered. Counts: Before(p), Gather(p) and Prefetch(p).
template <typename Counts>
void CountGreaterWith(uint32_t n, const uint32_t* order, uint32_t* greater_before, Counts* counts) {
  for (uint32_t end = n; end > 0;) {
    const uint32_t begin = GroupBegin(order, end);
    // Each position once, kCountAhead places before its group's turn: the windows of the groups
    // tile the order.
    const uint32_t ahead_to = end > kCountAhead ? end - kCountAhead : 0;
    for (uint32_t i = begin > kCountAhead ? begin - kCountAhead : 0; i < ahead_to; ++i) {
      counts->Prefetch(order[i] & kPositionMask);
    }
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
  // The members of groups of two or more: all but the records whose group ends where it begins,
  // counted with no branch on the groups.
  uint32_t alone = (order[n - 1] >> 31) & 1;
  for (uint32_t i = 0; i + 1 < n; ++i) alone += (order[i] & order[i + 1]) >> 31;
  const uint64_t counted = n - alone;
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
  if (RankDigitsPay(run->tuning, plan.n, groups, ranks_by_position)) {
    ++run->taken.rank_digit_counts;
    const int word_bits = static_cast<int>(std::clamp(run->tuning.rank_word_bits, 2u, 16u));
    CountGreaterFromRanks(groups, ranks_by_position, word_bits, plan, run);
  } else {
    CountGreaterInBits(plan, run);
  }
}

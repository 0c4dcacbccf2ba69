// Bit sets with counts over them, for the counting of greater keys and the placing of the groups:
// the set bits of a word, and a Fenwick tree of counts.
#ifndef VERMOLA_DATA_SORT_SORT_BITS_H_
#define VERMOLA_DATA_SORT_SORT_BITS_H_

#include <bit>
#include <cstdint>

// The set bits of w. std::popcount where the compiler makes it an instruction or inline code; g++
// for an x86-64 without POPCNT (the build's default target) makes it a call into libgcc, which
// costs the tree counts and the bit placement several percent of a sort, so there the same sum
// of bit fields is written out, as clang inlines it.
inline uint32_t BitCount(uint64_t w) {
#if defined(__x86_64__) && !defined(__POPCNT__) && !defined(__clang__)
  w = w - ((w >> 1) & 0x5555555555555555ull);
  w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
  w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((w * 0x0101010101010101ull) >> 56);
#else
  return static_cast<uint32_t>(std::popcount(w));
#endif
}

// A Fenwick tree over the 2^depth slots of counts, in tree[1 .. 2^depth]: slot += delta. Node
// (slot >> k << k) + 2^k holds slot for each bit k of slot that is 0: the walk takes depth + 1
// steps whatever the slot, with no branch on its bits, which a loop over only the nodes that
// hold it would mispredict for each slot. REQUIRES: slot < 2^depth.
inline void FenwickAdd(uint32_t* tree, int depth, uint32_t slot, uint32_t delta) {
  for (int k = 0; k <= depth; ++k) {
    const uint32_t node = ((slot >> k) << k) + (uint32_t{1} << k);
    tree[node] += ((slot >> k) & 1) != 0 ? 0 : delta;
  }
}

// The sum of slots 0 .. slot-1: the nodes slot >> k << k for each bit k of slot that is 1, read
// in a walk of depth + 1 steps as FenwickAdd's. REQUIRES: slot <= 2^depth.
inline uint32_t FenwickPrefix(const uint32_t* tree, int depth, uint32_t slot) {
  uint32_t sum = 0;
  for (int k = 0; k <= depth; ++k) {
    const uint32_t node = (slot >> k) << k;
    sum += tree[node] & (0u - ((slot >> k) & 1));
  }
  return sum;
}

// Takes one from the count of the block of a Fenwick tree over n block counts in which the
// running sum reaches k + 1: the block, and *k made the rank within it. Walks down the tree with
// no branch on the counts, each node over the block counted one less on the way.
// REQUIRES: k < the total; tree[0] holds ~0u (read for the steps past n).
inline uint32_t FenwickTakeFromBlock(uint32_t* tree, uint32_t n, uint32_t* k) {
  uint32_t block = 0;
  uint32_t rank = *k;
  for (uint32_t step = std::bit_floor(n); step > 0; step /= 2) {
    // Masks rather than conditions: g++ makes a condition here a branch, which random ranks
    // mispredict at every step.
    const uint32_t next = block + step;
    const uint32_t inside = 0u - static_cast<uint32_t>(next <= n);
    const uint32_t node = next & inside;
    const uint32_t count = tree[node];
    const uint32_t below = 0u - static_cast<uint32_t>(count <= rank);
    tree[node] = count - (~below & inside & 1u);
    block += step & below;
    rank -= count & below;
  }
  *k = rank;
  return block;
}

#endif  // VERMOLA_DATA_SORT_SORT_BITS_H_

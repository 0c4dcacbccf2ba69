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

// A Fenwick tree over n slots of counts, in tree[1..n]: slot += delta.
inline void FenwickAdd(uint32_t* tree, uint32_t n, uint32_t slot, uint32_t delta) {
  for (uint32_t i = slot + 1; i <= n; i += i & (0u - i)) tree[i] += delta;
}

// The sum of slots 0 .. slot-1.
inline uint32_t FenwickPrefix(const uint32_t* tree, uint32_t slot) {
  uint32_t sum = 0;
  for (uint32_t i = slot; i > 0; i -= i & (0u - i)) sum += tree[i];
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
    const uint32_t next = block + step;
    const bool inside = next <= n;
    const uint32_t node = inside ? next : 0;
    const uint32_t count = tree[node];
    const bool below = count <= rank;
    tree[node] = count - (below || !inside ? 0 : 1);
    block = below ? next : block;
    rank -= below ? count : 0;
  }
  *k = rank;
  return block;
}

#endif  // VERMOLA_DATA_SORT_SORT_BITS_H_

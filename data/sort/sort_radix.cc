#include "data/sort/sort_radix.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The most entries sorted by insertion rather than scattered into buckets.
constexpr uint32_t kInsertionMost = 32;

// The most bits a step scatters by: 2,048 buckets, whose counts stay in the nearest cache.
constexpr int kBucketBitsMost = 11;

void InsertionSort(uint64_t* entries, uint32_t m) {
  for (uint32_t i = 1; i < m; ++i) {
    const uint64_t value = entries[i];
    uint32_t j = i;
    for (; j > 0 && entries[j - 1] > value; --j) entries[j] = entries[j - 1];
    entries[j] = value;
  }
}

void SortEntriesTo(uint64_t* in, uint64_t* out, uint32_t m, int position_bits, bool to_out);

// Sorts the m entries in `in`, the result in `out` when to_out and in `in` otherwise, the other
// array their room; low and high as for SortEntries.
void SortEntriesBetween(uint64_t* in, uint64_t* out, uint32_t m, int position_bits, uint64_t low,
                        uint64_t high, bool to_out) {
  if (m <= kInsertionMost || low == high) {
    if (low != high) InsertionSort(in, m);
    if (to_out) std::memcpy(out, in, size_t{m} * sizeof(uint64_t));
    return;
  }
  // About as many buckets as entries: a small run does not pay for a long prefix sum.
  const int bits = std::clamp(static_cast<int>(std::bit_width(m)) - 1, 4, kBucketBitsMost);
  const int top = 64 - std::countl_zero(low ^ high);  // the bits below it differ
  const int shift = (top > bits ? top - bits : 0) + position_bits;
  const uint32_t buckets = uint32_t{1} << bits;
  const uint64_t mask = buckets - 1;
  uint32_t start[(uint32_t{1} << kBucketBitsMost) + 1];
  std::fill(start, start + buckets + 1, 0u);
  for (uint32_t i = 0; i < m; ++i) ++start[((in[i] >> shift) & mask) + 1];
  for (uint32_t d = 0; d < buckets; ++d) start[d + 1] += start[d];
  for (uint32_t i = 0; i < m; ++i) out[start[(in[i] >> shift) & mask]++] = in[i];
  if (shift == position_bits) {  // every bucket holds one piece
    if (!to_out) std::memcpy(in, out, size_t{m} * sizeof(uint64_t));
    return;
  }
  uint32_t bucket_begin = 0;
  for (uint32_t d = 0; d < buckets; ++d) {
    const uint32_t bucket_end = start[d];
    const uint32_t size = bucket_end - bucket_begin;
    if (size > 1) {
      SortEntriesTo(out + bucket_begin, in + bucket_begin, size, position_bits, !to_out);
    } else if (size == 1 && !to_out) {
      in[bucket_begin] = out[bucket_begin];
    }
    bucket_begin = bucket_end;
  }
}

// The same, finding the least and the greatest piece first.
void SortEntriesTo(uint64_t* in, uint64_t* out, uint32_t m, int position_bits, bool to_out) {
  uint64_t low = ~uint64_t{0};
  uint64_t high = 0;
  if (m > kInsertionMost) {
    for (uint32_t i = 0; i < m; ++i) {
      const uint64_t piece = in[i] >> position_bits;
      low = std::min(low, piece);
      high = std::max(high, piece);
    }
  } else {
    low = 0;
    high = 1;
  }
  SortEntriesBetween(in, out, m, position_bits, low, high, to_out);
}

}  // namespace

void SortEntries(uint64_t* entries, uint64_t* spare, uint32_t m, int position_bits, uint64_t low,
                 uint64_t high) {
  SortEntriesBetween(entries, spare, m, position_bits, low, high, false);
}

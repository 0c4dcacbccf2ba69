// The radix passes of the ordering by pieces: 64-bit entries, each a key piece above a position,
// sorted by value.
#ifndef VERMOLA_DATA_SORT_SORT_RADIX_H_
#define VERMOLA_DATA_SORT_SORT_RADIX_H_

#include <cstdint>

// Sorts entries[0..m) ascending, spare[0..m) its working room. The entries are distinct and come
// in order of position within each key piece (the bits above the low position_bits), so that
// ordering them by piece, stably, orders them by value; low and high are the least and the
// greatest piece among them. Most significant digit first: each step takes the highest bits in
// which the pieces still differ, so that a prefix all share costs one look, scatters into the
// other array and goes on there, and ends in buckets small enough for insertion.
void SortEntries(uint64_t* entries, uint64_t* spare, uint32_t m, int position_bits, uint64_t low,
                 uint64_t high);

#endif  // VERMOLA_DATA_SORT_SORT_RADIX_H_

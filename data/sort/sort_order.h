// The order as the ordering stages hand it on to the counting of greater keys and the placing of
// the groups: element i is the position of the record that goes i-th, and, ascending, the first
// element of each group of equal keys is marked.
#ifndef VERMOLA_DATA_SORT_SORT_ORDER_H_
#define VERMOLA_DATA_SORT_SORT_ORDER_H_

#include <cstdint>

// Or'ed into the order at each group's first element; positions stay below it.
inline constexpr uint32_t kGroupStart = uint32_t{1} << 31;
inline constexpr uint32_t kPositionMask = kGroupStart - 1;

// The first element of the group that ends at end: the nearest mark before it.
// REQUIRES: end > 0 and order[0] marked.
inline uint32_t GroupBegin(const uint32_t* order, uint32_t end) {
  uint32_t begin = end - 1;
  while ((order[begin] & kGroupStart) == 0) --begin;
  return begin;
}

#endif  // VERMOLA_DATA_SORT_SORT_ORDER_H_

// The placing of a large group whose queue turns far: each member's slot taken from bits.
#ifndef VERMOLA_DATA_SORT_SORT_BIT_PLACEMENT_H_
#define VERMOLA_DATA_SORT_SORT_BIT_PLACEMENT_H_

#include <cstdint>
#include <span>

// Puts the members order[begin, end) of a group in the order in which they stand in its circular
// list, from the back of the list, whose front is at list index front: list_index[i] is the
// index member i takes in the list when it joins it, the later members joining in front of it.
// Works in room. REQUIRES: end - begin > 64, each list index at most the members before it,
// room of 2 (end - begin) words.
void PlaceByBits(uint32_t* order, uint32_t begin, uint32_t end, const uint32_t* list_index,
                 uint32_t front, std::span<uint32_t> room);

#endif  // VERMOLA_DATA_SORT_SORT_BIT_PLACEMENT_H_

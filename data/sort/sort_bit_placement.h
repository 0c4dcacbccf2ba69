// The placing of a group from bits, each member's slot taken from them: a large group whose
// queue turns far, or a small one.
#ifndef VERMOLA_DATA_SORT_SORT_BIT_PLACEMENT_H_
#define VERMOLA_DATA_SORT_SORT_BIT_PLACEMENT_H_

#include <cstdint>
#include <span>

// Puts the members order[begin, end) of a group in the reverse of their circular list read from
// its front: member i joined the list at index list_index[i] among the members before it (those
// from that index on moving one further), and the front ends at index front. Works in room.
// REQUIRES: end - begin > 64; list_index[i] <= i - begin; front < end - begin; room holds
// 2 (end - begin) words.
void PlaceByBits(uint32_t* order, uint32_t begin, uint32_t end, const uint32_t* list_index,
                 uint32_t front, std::span<uint32_t> room);

// The same for a small group, its slots the bits of one word kept in a register: a few steps a
// member, where turning its queue costs a copy of a stretch for each. REQUIRES: 2 < end - begin
// <= 64; list_index and front as above; room holds end - begin words.
void PlaceInWord(uint32_t* order, uint32_t begin, uint32_t end, const uint32_t* list_index,
                 uint32_t front, uint32_t* room);

#endif  // VERMOLA_DATA_SORT_SORT_BIT_PLACEMENT_H_

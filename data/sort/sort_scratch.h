// The scratch of one sort, 16 bytes a record, and what each stage keeps in it. The layout, for n
// records (byte offsets; a span is written where a stage leaves it for the next one):
//
//   bytes               0 ..... 2n ..... 4n ........ 8n ........... 12n ............ 16n
//   ordering by pieces  entries (8 a record)            spare entries (8 a record)
//   ordering by ranks   rank   | low room             | order         | high room
//   greater, digits     rank   | other_rank | other_count | order     | greater_before
//   greater, bit set    count room: the bits, counts  | order         | greater_before
//   placing groups      group room (2 words a record) | order         | greater_before
//   handed back                                       | order
//
// Both orderings leave the order (positions, each group's first marked, as sort_order.h says) in
// bytes 8n .. 12n, where it stays to the end. Ordering by ranks also leaves each record's group
// rank by position in rank. The counts of greater keys end in greater_before, which the placing of
// the groups uses up. The rooms are carved further by the stage that owns them, with Take.
#ifndef VERMOLA_DATA_SORT_SORT_SCRATCH_H_
#define VERMOLA_DATA_SORT_SORT_SCRATCH_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// Bytes that a stage carves into typed spans, one after the other.
struct ScratchRoom {
  void* next;
  size_t left;         // bytes from next on
  bool short_of_room;  // a Take did not fit
};

inline ScratchRoom RoomOf(std::span<std::byte> bytes) {
  return {bytes.data(), bytes.size(), false};
}

// The next count elements of room, aligned for T; empty, and room short of room, when they do
// not fit.
template <typename T>
std::span<T> Take(ScratchRoom* room, size_t count) {
  void* at = room->next;
  size_t space = room->left;
  if (count > space / sizeof(T) ||
      std::align(alignof(T), count * sizeof(T), at, space) == nullptr) {
    room->short_of_room = true;
    return {};
  }
  room->next = static_cast<std::byte*>(at) + count * sizeof(T);
  room->left = space - count * sizeof(T);
  return {static_cast<T*>(at), count};
}

// The named parts of the scratch, as the table at the top lays them out.
struct ScratchPlan {
  uint32_t n;
  std::span<uint64_t> entries;           // bytes 0 .. 8n
  std::span<uint64_t> spare_entries;     // bytes 8n .. 16n
  std::span<uint16_t> rank;              // bytes 0 .. 2n
  std::span<std::byte> ranks_low_room;   // from the first 8-byte word past rank up to 8n
  std::span<std::byte> ranks_high_room;  // bytes 12n .. 16n
  std::span<uint16_t> other_rank;        // bytes 2n .. 4n
  std::span<uint32_t> other_count;       // bytes 4n .. 8n
  std::span<std::byte> count_room;       // bytes 0 .. 8n
  std::span<uint32_t> group_room;        // bytes 0 .. 8n
  std::span<uint32_t> order;             // bytes 8n .. 12n
  std::span<uint32_t> greater_before;    // bytes 12n .. 16n
};

// The plan of scratch for n records. REQUIRES: scratch is 8-byte aligned and holds 16 n bytes.
inline ScratchPlan PlanScratch(void* scratch, uint32_t n) {
  auto* bytes = static_cast<std::byte*>(scratch);
  auto* words = static_cast<uint64_t*>(scratch);
  auto at = [&](size_t offset) { return static_cast<void*>(bytes + offset); };
  const size_t size = n;
  const size_t rank_words = (2 * size + 7) / 8;
  ScratchPlan plan;
  plan.n = n;
  plan.entries = {words, size};
  plan.spare_entries = {words + size, size};
  plan.rank = {static_cast<uint16_t*>(at(0)), size};
  plan.ranks_low_room = {bytes + 8 * rank_words, 8 * (size - rank_words)};
  plan.ranks_high_room = {bytes + 12 * size, 4 * size};
  plan.other_rank = {static_cast<uint16_t*>(at(2 * size)), size};
  plan.other_count = {static_cast<uint32_t*>(at(4 * size)), size};
  plan.count_room = {bytes, 8 * size};
  plan.group_room = {static_cast<uint32_t*>(at(0)), 2 * size};
  plan.order = {static_cast<uint32_t*>(at(8 * size)), size};
  plan.greater_before = {static_cast<uint32_t*>(at(12 * size)), size};
  return plan;
}

#endif  // VERMOLA_DATA_SORT_SORT_SCRATCH_H_

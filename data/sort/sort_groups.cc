#include "data/sort/sort_groups.h"

#include <bit>
#include <cstring>

#include "data/sort/sort_bit_placement.h"
#include "data/sort/sort_order.h"

namespace {

// How the groups are placed.
//
// Ascending, the passes exchange neighbours when the left key is greater or equal. A pass
// carries the first record of the greatest key seen so far to the right until a strictly greater
// key stops it, so the keys end ascending, and what remains is the order within each group of
// equal keys. Take one group, its members in table order, and G records of greater keys. A
// member with g greater records before it loses exactly one of them to each pass (the one
// carried past it) and is "free" after g passes: nothing greater stands before it. The free
// members come first among the group; the first of them is carried past all the others and
// stops before the first greater record, that is, behind the other free members and before the
// members not free yet. So the free members form a queue Q: pass t (t = 0 .. G-1) first sees the
// members that became free after t passes join Q's back in table order, then moves Q's front to
// its back. After G passes the group holds the greatest keys left, and each further pass takes
// its first member to the end of the unsorted part: the group ends in the reverse of Q, once the
// members freed only by the G-th pass have joined it.
//
// Three ways to follow Q, whichever costs less (WordPlacementPays, QueuePays, ShiftedListPays):
// - the queue itself in a buffer of twice the group's size, a stretch of passes turning it by
//   the stretch's length modulo its size: cheap when the stretches are short, and for a pair;
// - Q as a circular list with a mark at its front: a stretch of passes in which nobody joins is
//   one move of the mark by the stretch's length modulo Q's size, and a member joins just before
//   the mark. Where each member ends in the list is then found by shifting the list's members
//   into place (a move of half the list a member, for a group of up to a hundred or so),
// - or, for a larger group, read off the last to join first, with the list's slots as bits
//   (sort_bit_placement.h), which for a group of up to 64 members are one word in a register.

// a mod m, sparing the division when a is already less.
uint32_t Modulo(uint32_t a, uint32_t m) { return a < m ? a : a % m; }

// (a + b) mod m. REQUIRES: a, b < m.
uint32_t AddModulo(uint32_t a, uint32_t b, uint32_t m) {
  const uint32_t sum = a + b;  // m < 2^31: no overflow
  return sum >= m ? sum - m : sum;
}

// The moves the queue of the group order[begin, end) makes, at most size (size - 1) / 2.
uint64_t QueueTurns(uint32_t begin, uint32_t end, uint64_t greater, const uint32_t* free_after) {
  uint64_t turns = 0;
  for (uint32_t i = begin + 1; i < end; ++i) {
    turns += Modulo(free_after[i] - free_after[i - 1], i - begin);
  }
  return turns + Modulo(static_cast<uint32_t>(greater) - free_after[end - 1], end - begin);
}

// The queue as a window [head, head + count) sliding up a buffer of twice the group's size: a
// turn copies its front stretch past its back, and the window goes back to the buffer's start
// when it reaches its end, at most once every size moves.
void PlaceByQueue(uint32_t* order, uint32_t begin, uint32_t end, uint64_t greater,
                  const uint32_t* free_after, uint32_t* queue) {
  const uint32_t size = end - begin;
  if (size == 2) {
    // Two members stand as they joined until the second joins; then each pass exchanges them.
    const bool exchanged = ((static_cast<uint32_t>(greater) - free_after[begin + 1]) & 1) != 0;
    const uint32_t first = order[begin];
    const uint32_t second = order[begin + 1];
    order[begin] = exchanged ? first : second;  // the queue's reverse
    order[begin + 1] = exchanged ? second : first;
    return;
  }
  const uint32_t capacity = 2 * size;
  uint32_t head = 0;
  uint32_t count = 0;
  uint32_t passes = 0;
  auto make_room = [&](uint32_t more) {
    if (head + count + more > capacity) {
      std::memmove(queue, queue + head, size_t{count} * sizeof(uint32_t));
      head = 0;
    }
  };
  auto turn = [&](uint32_t by) {
    if (count == 0) return;
    by = Modulo(by, count);
    make_room(by);
    uint32_t* from = queue + head;
    uint32_t* to = from + count;  // by < count: the stretches do not overlap
    std::memcpy(to, from, size_t{by} * sizeof(uint32_t));
    head += by;
  };
  for (uint32_t i = begin; i < end; ++i) {
    turn(free_after[i] - passes);
    passes = free_after[i];
    make_room(1);
    queue[head + count] = order[i];
    ++count;
  }
  turn(static_cast<uint32_t>(greater) - passes);
  for (uint32_t j = 0; j < size; ++j) order[begin + j] = queue[head + size - 1 - j];
}

// The same as PlaceByBits (sort_bit_placement.h), with the list itself, each member shifted into
// its place.
void PlaceByShiftedList(uint32_t* order, uint32_t begin, uint32_t end, const uint32_t* list_index,
                        uint32_t front, uint32_t* list) {
  const uint32_t size = end - begin;
  for (uint32_t i = begin, length = 0; i < end; ++i, ++length) {
    const uint32_t at = list_index[i];
    std::memmove(list + at + 1, list + at, size_t{length - at} * sizeof(uint32_t));
    list[at] = order[i];
  }
  for (uint32_t slot = 0; slot < size; ++slot) {
    const uint32_t from_front = slot >= front ? slot - front : slot + size - front;
    order[begin + size - 1 - from_front] = list[slot];
  }
}

// Puts the members of the group order[begin, end) where the passes leave them. greater: the
// records of greater keys; free_after: each member's count of greater records before it, used
// up; room: 2 (end - begin) words.
void PlaceGroup(uint32_t* order, uint32_t begin, uint32_t end, uint64_t greater,
                uint32_t* free_after, std::span<uint32_t> room, SortRun* run) {
  const uint32_t size = end - begin;
  for (uint32_t i = begin; i < end; ++i) order[i] &= kPositionMask;
  const bool in_word = WordPlacementPays(run->tuning, size);
  if (!in_word &&
      QueuePays(run->tuning, size, [&] { return QueueTurns(begin, end, greater, free_after); })) {
    ++run->taken.queued_groups;
    PlaceByQueue(order, begin, end, greater, free_after, room.data());
    return;
  }
  uint32_t* list_index = free_after;
  uint32_t slots = 0;   // the queue's size
  uint32_t front = 0;   // the list index of its front
  uint32_t passes = 0;  // passes already made
  for (uint32_t i = begin; i < end; ++i) {
    const uint32_t free = free_after[i];
    if (slots > 0) front = AddModulo(front, Modulo(free - passes, slots), slots);
    passes = free;
    list_index[i] = front;  // joins the back, just before the front
    front = slots == 0 ? 0 : front + 1;
    ++slots;
  }
  front = AddModulo(front, Modulo(static_cast<uint32_t>(greater) - passes, slots), slots);
  if (in_word) {
    ++run->taken.word_placed_groups;
    PlaceInWord(order, begin, end, list_index, front, room.data());
  } else if (ShiftedListPays(run->tuning, size)) {
    ++run->taken.shifted_list_groups;
    PlaceByShiftedList(order, begin, end, list_index, front, room.data());
  } else {
    ++run->taken.bit_placed_groups;
    PlaceByBits(order, begin, end, list_index, front, room);
  }
}

}  // namespace

void PlaceGroups(const ScratchPlan& plan, SortRun* run) {
  const uint32_t n = plan.n;
  uint32_t* order = plan.order.data();
  for (uint32_t end = n; end > 0;) {
    const uint32_t begin = GroupBegin(order, end);
    order[begin] &= kPositionMask;
    if (end - begin > 1) {
      PlaceGroup(order, begin, end, n - end, plan.greater_before.data(),
                 plan.group_room.first(2 * size_t{end - begin}), run);
    }
    end = begin;
  }
}

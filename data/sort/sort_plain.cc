#include "data/sort/sort_plain.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "data/sort/sort_key.h"

namespace {

// How the order is found.
//
// Descending, the passes exchange neighbours only when the left key is less: the keys end in
// non-increasing order and equal keys keep their order, so a sort by key, equal keys by
// position, is the order.
//
// Ascending, the passes exchange neighbours whose left key is greater or equal. The same sort,
// ascending, gives each group of equal keys its place; left is the order within each group. A
// pass carries the first record of the greatest key so far to the right until a strictly
// greater key stops it. Take one group, its members in table order, and the G records of
// greater keys: a member with g greater records before it loses one of them to each pass and is
// free after g passes. The free members form a queue: at pass t those freed after t passes join
// its back in table order, then its front goes to its back. After the G passes, and once the
// members that the last of them freed have joined, the group ends in the reverse of the queue.
//
// Each member's g: the groups from the greatest key down, each member counting the positions of
// the greater keys gathered so far before its own, in a Fenwick tree over the positions. The
// queue: a circular list with a mark at its front. Passes in which nobody joins move the mark by
// their number modulo the list's length; a member joins just before the mark, at the index that
// the mark then has, and the mark moves one further. Where each member ends in the list: the
// last to join keeps its index; each one before it takes the free slot of its index among
// those that the later members leave, the k-th free slot, found in a Fenwick tree over the
// slots.
//
// Scratch, in words of 4 bytes for n records: the order (0 .. n); each member's g, then its
// index in the list (n .. 2n); each record's leading word of 8 bytes during the sort, so that it
// reads the records only where two words leave the texts undecided, then the tree over the
// positions, then, for each group, the tree over its slots and its members as placed (2n .. 4n).

// A Fenwick tree of counts over the slots 0 .. size-1: tree[j - 1] holds the counts of the slots
// j - (j & -j) .. j - 1, for j from 1 to size.
struct Fenwick {
  uint32_t* tree;
  uint32_t size;

  void Add(uint32_t slot) {
    for (uint32_t j = slot + 1; j <= size; j += j & (0u - j)) ++tree[j - 1];
  }
  void Take(uint32_t slot) {
    for (uint32_t j = slot + 1; j <= size; j += j & (0u - j)) --tree[j - 1];
  }
  // The sum of the counts of the slots before slot.
  uint32_t Before(uint32_t slot) const {
    uint32_t sum = 0;
    for (uint32_t j = slot; j > 0; j -= j & (0u - j)) sum += tree[j - 1];
    return sum;
  }
  // The slot counted 1 with k slots counted before it. REQUIRES: counts of 0 or 1, k less than
  // their sum.
  uint32_t Find(uint32_t k) const {
    uint32_t slot = 0;  // the slots before it sum to at most k
    for (uint32_t step = std::bit_floor(size); step > 0; step /= 2) {
      if (slot + step <= size && tree[slot + step - 1] <= k) {
        slot += step;
        k -= tree[slot - 1];
      }
    }
    return slot;
  }
};

// Puts the size members of one group (in table order, each with its count of greater records
// before it) where the passes leave them; greater: the records of greater keys. Uses up counts;
// room holds 2 size words.
void PlaceGroup(uint32_t* members, uint32_t* counts, uint32_t size, uint32_t greater,
                uint32_t* room) {
  uint32_t* index = counts;  // each member's index as it joins the list
  uint32_t front = 0;        // the list index of the queue's front
  uint32_t passes = 0;
  for (uint32_t i = 0; i < size; ++i) {  // i members in the list
    const uint32_t freed = counts[i];
    if (i > 0) front = (front + (freed - passes) % i) % i;
    passes = freed;
    index[i] = front;
    front = i == 0 ? 0 : front + 1;
  }
  front = (front + (greater - passes) % size) % size;
  Fenwick free_slots{room, size};
  for (uint32_t j = 1; j <= size; ++j) room[j - 1] = j & (0u - j);  // every slot free
  uint32_t* placed = room + size;
  for (uint32_t i = size; i-- > 0;) {
    const uint32_t slot = free_slots.Find(index[i]);
    free_slots.Take(slot);
    const uint32_t from_front = (slot + size - front) % size;
    placed[size - 1 - from_front] = members[i];
  }
  std::copy(placed, placed + size, members);
}

// A word that orders as record's key: a number key's value; a text key's first 7 bytes, high
// byte first, 0 after its end, then how many bytes it has, at most 8. A text that ends within
// the 7 bytes is less than one that goes on with 0 bytes by that count, and two words with a
// count below 8 are equal only for equal texts; where both counts are 8, the rest of the texts
// decides (TextGoesOn).
uint64_t LeadingWord(const Applicant& record, SortKey key) {
  const KeyField& field = KeyFieldOf(key);
  if (!field.is_text) return GetNumber(record, field.number);
  const std::string_view text = GetText(record, field.text);
  uint64_t word = 0;
  for (size_t i = 0; i < 7; ++i) {
    word = (word << 8) | (i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  }
  return (word << 8) | std::min<size_t>(text.size(), 8);
}

bool TextGoesOn(uint64_t word, SortKey key) { return IsTextKey(key) && (word & 0xFF) == 8; }

// The first element of the group of equal keys that ends at end in order.
uint32_t GroupBegin(const Applicant* records, SortKey key, const uint32_t* order, uint32_t end) {
  uint32_t begin = end - 1;
  while (begin > 0 && CompareKeys(records[order[begin - 1]], records[order[end - 1]], key) == 0) {
    --begin;
  }
  return begin;
}

}  // namespace

uint32_t* OrderRecordsPlainly(const Applicant* records, int64_t last, SortKey key, bool ascending,
                              void* scratch) {
  if (last < 1) return nullptr;
  const auto n = static_cast<uint32_t>(last + 1);
  auto* order = static_cast<uint32_t*>(scratch);
  uint32_t* counts = order + n;
  uint32_t* room = order + 2 * size_t{n};
  uint64_t* lead = reinterpret_cast<uint64_t*>(room);
  for (uint32_t p = 0; p < n; ++p) {
    order[p] = p;
    lead[p] = LeadingWord(records[p], key);
  }
  std::sort(order, order + n, [&](uint32_t a, uint32_t b) {
    if (lead[a] != lead[b]) return (lead[a] < lead[b]) == ascending;
    const int c = TextGoesOn(lead[a], key) ? CompareKeys(records[a], records[b], key) : 0;
    if (c != 0) return ascending ? c < 0 : c > 0;
    return a < b;
  });
  if (!ascending) return order;
  Fenwick positions{room, n};
  std::fill(room, room + n, 0u);
  for (uint32_t end = n; end > 0;) {
    const uint32_t begin = GroupBegin(records, key, order, end);
    for (uint32_t i = begin; i < end; ++i) counts[i] = positions.Before(order[i]);
    for (uint32_t i = begin; i < end; ++i) positions.Add(order[i]);
    end = begin;
  }
  for (uint32_t end = n; end > 0;) {
    const uint32_t begin = GroupBegin(records, key, order, end);
    if (end - begin > 1) PlaceGroup(order + begin, counts + begin, end - begin, n - end, room);
    end = begin;
  }
  return order;
}

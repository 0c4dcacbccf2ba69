#include "data/sort.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>

namespace {

// The passes of the exchange sort, one by one: quadratic, and the definition of the order.
void ExchangeSortInPlace(Applicant* records, int64_t last, SortKey key, bool ascending);

// The same order in O(n log n), on positions; the records move once, at the end.
//
// Descending, the passes exchange neighbours only when the left key is less: a stable sort by
// key, from the greatest.
//
// Ascending, they exchange when the left key is greater or equal. A pass carries the first
// record of the greatest key seen so far to the right until a strictly greater key stops it, so
// the keys end ascending, and what remains is the order within each group of equal keys. Take
// one group, its members in table order, and G records of greater keys. A member with g greater
// records before it loses exactly one of them to each pass (the one carried past it) and is
// "free" after g passes: nothing greater stands before it. The free members come first among
// the group; the first of them is carried past all the others and stops before the first
// greater record, that is, behind the other free members and before the members not free yet.
// So the free members form a queue Q: pass t (t = 0 .. G-1) first sees the members that became
// free after t passes join Q's back in table order, then moves Q's front to its back. After G
// passes the group holds the greatest keys left, and each further pass takes its first member
// to the end of the unsorted part: the group ends in the reverse of Q, once the members freed
// only by the G-th pass have joined it.
//
// Q is kept as a circular list with a mark at its front: a stretch of passes in which nobody
// joins is one move of the mark by the stretch's length modulo Q's size, and a member joins just
// before the mark. Where each member ends in the list is read off afterwards, the last to join
// first, with a Fenwick tree over the list's slots.

// A Fenwick tree over n slots of counts, in tree[1..n].
void FenwickClear(uint32_t* tree, uint32_t n) { std::fill(tree, tree + n + 1, 0u); }

void FenwickAdd(uint32_t* tree, uint32_t n, uint32_t slot, int32_t delta) {
  for (uint32_t i = slot + 1; i <= n; i += i & (0u - i)) tree[i] += delta;
}

// The sum of slots 0 .. slot-1.
uint32_t FenwickPrefix(const uint32_t* tree, uint32_t slot) {
  uint32_t sum = 0;
  for (uint32_t i = slot; i > 0; i -= i & (0u - i)) sum += tree[i];
  return sum;
}

// The smallest slot at which the running sum reaches k. REQUIRES: 1 <= k <= the total.
uint32_t FenwickFind(const uint32_t* tree, uint32_t n, uint32_t k) {
  uint32_t slot = 0;
  uint32_t step = 1;
  while (step <= n / 2) step *= 2;
  for (; step > 0; step /= 2) {
    if (slot + step <= n && tree[slot + step] < k) {
      slot += step;
      k -= tree[slot];
    }
  }
  return slot;
}

// Eight bytes of a text from byte `from` on, the first of them highest, zeros past its end. Two
// texts that agree before `from` compare as these words do when the words differ: where they
// first differ, either both hold a byte of text, or one text has ended and begins the other.
uint64_t TextChunk(std::string_view text, size_t from) {
  uint64_t chunk = 0;
  for (size_t i = from; i < from + 8; ++i) {
    chunk = (chunk << 8) | (i < text.size() ? static_cast<uint8_t>(text[i]) : 0u);
  }
  return chunk;
}

// Sorts order[begin, end), whose texts agree before byte `from`, by the rest of their texts,
// equal texts by position. A text key is compared eight bytes at a time through chunks (one word
// a position), so that a comparison seldom reaches into the records.
void SortTexts(const Applicant* records, TextField field, bool descending, uint32_t* order,
               uint32_t begin, uint32_t end, size_t from, uint64_t* chunks) {
  const bool last_chunk = from + 8 >= static_cast<size_t>(field.capacity);
  for (uint32_t i = begin; i < end; ++i) {
    std::string_view text = GetText(records[order[i]], field);
    chunks[order[i]] = TextChunk(text, from);
  }
  auto before = [&](uint32_t a, uint32_t b) {
    if (chunks[a] != chunks[b]) return (chunks[a] < chunks[b]) != descending;
    return a < b;
  };
  std::sort(order + begin, order + end, before);
  for (uint32_t run = begin; run < end;) {
    uint32_t run_end = run + 1;
    while (run_end < end && chunks[order[run_end]] == chunks[order[run]]) ++run_end;
    if (run_end - run > 1) {
      if (!last_chunk) {
        SortTexts(records, field, descending, order, run, run_end, from + 8, chunks);
      } else {
        std::sort(order + run, order + run_end, [&](uint32_t a, uint32_t b) {
          size_t la = GetText(records[a], field).size();
          size_t lb = GetText(records[b], field).size();
          if (la != lb) return (la < lb) != descending;
          return a < b;
        });
      }
    }
    run = run_end;
  }
}

// order := positions 0..n-1 by key, equal keys by position; descending from the greatest key.
// Number keys go by a radix sort on their two bytes (spare: n words), text keys by SortTexts
// (chunks: n eight-byte words).
void OrderByKey(const Applicant* records, uint32_t n, SortKey key, bool descending, uint32_t* order,
                uint32_t* spare, uint64_t* chunks) {
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  if (!IsTextKey(key)) {
    const NumberField field = KeyNumberField(key);
    uint32_t* from = order;
    uint32_t* to = spare;
    for (int shift : {0, 8}) {
      auto digit = [&](uint32_t position) {
        uint32_t d = (GetNumber(records[position], field) >> shift) & 0xFF;
        return descending ? 0xFF - d : d;
      };
      uint32_t start[257] = {};
      for (uint32_t i = 0; i < n; ++i) ++start[digit(from[i]) + 1];
      for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
      for (uint32_t i = 0; i < n; ++i) to[start[digit(from[i])]++] = from[i];
      std::swap(from, to);
    }
    return;  // the second pass wrote back into order
  }
  SortTexts(records, KeyTextField(key), descending, order, 0, n, 0, chunks);
}

bool SameKey(const Applicant* records, SortKey key, uint32_t a, uint32_t b) {
  return CompareKeys(records[a], records[b], key) == 0;
}

// Marks, in greater_before, the first record in order of each group of equal keys.
constexpr uint32_t kGroupStart = uint32_t{1} << 31;

// greater_before[p] := how many records of a greater key stand before position p, or'ed with
// kGroupStart for the first of a group. REQUIRES: order ascending by key, n < 2^31. rank and
// fenwick are scratch of n and n + 1 words.
void CountGreaterBefore(const Applicant* records, uint32_t n, SortKey key, const uint32_t* order,
                        uint32_t* rank, uint32_t* greater_before, uint32_t* fenwick) {
  uint32_t ranks = 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (i > 0 && !SameKey(records, key, order[i - 1], order[i])) ++ranks;
    rank[order[i]] = ranks;
  }
  ++ranks;
  FenwickClear(fenwick, ranks);
  for (uint32_t p = 0; p < n; ++p) {
    greater_before[p] = p - FenwickPrefix(fenwick, rank[p] + 1);
    FenwickAdd(fenwick, ranks, rank[p], 1);
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (i == 0 || rank[order[i]] != rank[order[i - 1]]) greater_before[order[i]] |= kGroupStart;
  }
}

// final_order[i] := the position whose record ends at i, each group of equal keys placed by its
// queue. The queue's list indices reuse greater_before; fenwick is scratch of n + 1 words.
// REQUIRES: order ascending by key, equal keys by position; greater_before as counted above.
void PlaceEqualKeys(uint32_t n, const uint32_t* order, uint32_t* greater_before, uint32_t* fenwick,
                    uint32_t* final_order) {
  uint32_t* list_index = greater_before;
  uint32_t begin = 0;
  while (begin < n) {
    uint32_t end = begin + 1;
    while (end < n && (greater_before[order[end]] & kGroupStart) == 0) ++end;
    const uint64_t greater = n - end;
    uint64_t size = 0;    // of the queue
    uint64_t front = 0;   // the list index of its front
    uint64_t passes = 0;  // passes already made
    for (uint32_t i = begin; i < end; ++i) {
      const uint32_t member = order[i];
      const uint64_t free_after = greater_before[member] & ~kGroupStart;
      if (size > 0) front = (front + (free_after - passes)) % size;
      passes = free_after;
      list_index[member] = static_cast<uint32_t>(front);  // joins the back, just before the front
      front = size == 0 ? 0 : front + 1;
      ++size;
    }
    if (size > 0) front = (front + (greater - passes)) % size;
    const auto slots = static_cast<uint32_t>(size);
    FenwickClear(fenwick, slots);
    for (uint32_t s = 0; s < slots; ++s) FenwickAdd(fenwick, slots, s, 1);
    for (uint32_t i = end; i-- > begin;) {
      const uint32_t member = order[i];
      const uint32_t slot = FenwickFind(fenwick, slots, list_index[member] + 1);
      FenwickAdd(fenwick, slots, slot, -1);
      // The queue read from its front, reversed.
      const uint64_t from_front = (slot + size - front) % size;
      final_order[begin + (size - 1 - from_front)] = member;
    }
    begin = end;
  }
}

// Moves the records so that the one at position order[i] ends at i, following each cycle with
// one scratch record. Uses order up.
void Permute(Applicant* records, uint32_t n, uint32_t* order) {
  for (uint32_t i = 0; i < n; ++i) {
    if (order[i] == i) continue;
    Applicant scratch = records[i];
    uint32_t j = i;
    while (order[j] != i) {
      records[j] = records[order[j]];
      const uint32_t next = order[j];
      order[j] = j;
      j = next;
    }
    records[j] = scratch;
    order[j] = j;
  }
}

}  // namespace

int CompareKeys(const Applicant& left, const Applicant& right, SortKey key) {
  const KeyField& field = KeyFieldOf(key);
  if (field.is_text) {
    // string_view compares its bytes as unsigned char, then the lengths.
    return GetText(left, field.text).compare(GetText(right, field.text));
  }
  return int{GetNumber(left, field.number)} - int{GetNumber(right, field.number)};
}

void SwapApplicants(Applicant* left, Applicant* right) {
  Applicant scratch = *left;
  *left = *right;
  *right = scratch;
}

void SortTable(Applicant* records, int64_t last, SortKey key, bool ascending) {
  if (last < 1) return;
  // Positions and counts are 31-bit words; a table beyond that gets the passes themselves.
  if (last >= int64_t{kGroupStart} - 1) {
    ExchangeSortInPlace(records, last, key, ascending);
    return;
  }
  const auto n = static_cast<uint32_t>(last + 1);
  // Four words a record; short of memory, the passes are made one by one, needing nothing.
  const size_t words = 4 * size_t{n} + 2;
  std::unique_ptr<uint64_t[]> scratch(new (std::nothrow) uint64_t[words / 2]);
  if (scratch == nullptr) {
    ExchangeSortInPlace(records, last, key, ascending);
    return;
  }
  uint32_t* order = reinterpret_cast<uint32_t*>(scratch.get());
  uint32_t* spare = order + n;
  // The chunks of text keys take the second half, which the counts below use only later.
  uint64_t* chunks = scratch.get() + n;
  OrderByKey(records, n, key, /*descending=*/!ascending, order, spare, chunks);
  if (ascending) {
    uint32_t* rank = spare;
    uint32_t* greater_before = spare + n;
    uint32_t* fenwick = spare + 2 * size_t{n};
    CountGreaterBefore(records, n, key, order, rank, greater_before, fenwick);
    uint32_t* final_order = rank;  // the ranks are done with once the counts are made
    PlaceEqualKeys(n, order, greater_before, fenwick, final_order);
    order = final_order;
  }
  Permute(records, n, order);
}

namespace {

void ExchangeSortInPlace(Applicant* records, int64_t last, SortKey key, bool ascending) {
  // Every pass runs, with no early exit: the passes fix where equal keys end up.
  for (int64_t pass = 1; pass <= last; ++pass) {
    for (int64_t j = 0; j <= last - pass; ++j) {
      bool exchange = KeyLess(records[j], records[j + 1], key);
      if (ascending) exchange = !exchange;
      if (exchange) SwapApplicants(&records[j], &records[j + 1]);
    }
  }
}

}  // namespace

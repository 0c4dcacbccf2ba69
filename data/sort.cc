#include "data/sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace {

struct KeyFieldOf {
  bool is_text;
  NumberField number;
  TextField text;
};

// By SortKey.
constexpr KeyFieldOf kKeyFields[kSortKeyCount] = {
    {false, Code, {}},       // 1.Code
    {true, {}, SecName},     // 2.SecName
    {false, Birth, {}},      // 3.Birth
    {true, {}, School},      // 4.School
    {false, Fin, {}},        // 5.Fin
    {true, {}, Address},     // 6.Address
    {true, {}, Speciality},  // 7.Speciality
};

const KeyFieldOf& FieldOf(SortKey key) { return kKeyFields[static_cast<int>(key)]; }

// How the sort works.
//
// 1. Ordering. Each record's key is cut into chunks of 63 bits, one word a position: a number key
// is one chunk; a text key is a row of nine-bit symbols, byte b as b + 1 and 0 from its end on,
// seven to a chunk, the first highest. Comparing texts so is comparing them as the sort does (a
// text that begins a longer one is the less, even when the longer one goes on with a 0 byte),
// and a chunk whose last symbol is 0 holds the text's end: two texts whose chunks agree up to
// and with that one are equal. The positions are put in order of their first chunks by stable
// radix passes (least digit first), then each run of equal chunks that the text goes on past is
// ordered by its next chunks the same way, read from the records of that run alone. Equal keys
// stay in table order, and every run that ends so is one group of equal keys, marked at its
// first position.
//
// 2. Descending, the passes exchange neighbours only when the left key is less: that order is
// the sort's, from the greatest key.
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
// first, with a Fenwick tree over the list's slots. The counts g come from a bit set of the
// positions of greater keys, filled from the greatest group down.
//
// 3. The records move once, along the cycles of the permutation, each record read a few steps
// ahead of its move so that the memory's latency overlaps.
//
// Scratch, 16 bytes a record: chunks (8, by position), then order and spare (4 each, by rank).
// Once ordered, the chunks' words hold the bit set, and later each group's tree and result;
// spare holds the counts g.

constexpr uint32_t kGroupStart = uint32_t{1} << 31;  // or'ed into order at each group's first
constexpr uint32_t kPositionMask = kGroupStart - 1;

constexpr int kSymbolsPerChunk = 7;
constexpr uint64_t kLastSymbol = 0x1FF;

// Chunk `level` of record's key.
uint64_t KeyChunk(const Applicant& record, const KeyFieldOf& field, int level) {
  if (!field.is_text) return GetNumber(record, field.number);
  const std::string_view text = GetText(record, field.text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  uint64_t chunk = 0;
  for (size_t s = size_t{kSymbolsPerChunk} * level, end = s + kSymbolsPerChunk; s < end; ++s) {
    chunk = (chunk << 9) | (s < size ? bytes[s] + 1u : 0u);
  }
  return chunk;
}

// True when records whose chunks agree up to this one have equal keys.
bool EndsKey(uint64_t chunk, const KeyFieldOf& field) {
  return !field.is_text || (chunk & kLastSymbol) == 0;
}

// Stable insertion sort of order[0..m) by chunks[position] ^ flip.
void InsertionSort(uint32_t* order, uint32_t m, const uint64_t* chunks, uint64_t flip) {
  for (uint32_t i = 1; i < m; ++i) {
    const uint32_t position = order[i];
    const uint64_t value = chunks[position] ^ flip;
    uint32_t j = i;
    for (; j > 0 && (chunks[order[j - 1]] ^ flip) > value; --j) order[j] = order[j - 1];
    order[j] = position;
  }
}

// Stable radix sort of order[0..m) by chunks[position] ^ flip, kBits a digit, least digit first,
// through spare (m words); a digit that all share takes no pass.
template <int kBits>
void RadixSort(uint32_t* order, uint32_t* spare, uint32_t m, const uint64_t* chunks,
               uint64_t flip) {
  constexpr int kDigits = (64 + kBits - 1) / kBits;
  constexpr uint32_t kBuckets = uint32_t{1} << kBits;
  constexpr uint64_t kMask = kBuckets - 1;
  static uint32_t counts[kDigits][kBuckets];
  std::memset(counts, 0, sizeof(counts));
  for (uint32_t i = 0; i < m; ++i) {
    const uint64_t value = chunks[order[i]] ^ flip;
    for (int d = 0; d < kDigits; ++d) ++counts[d][(value >> (d * kBits)) & kMask];
  }
  uint32_t* from = order;
  uint32_t* to = spare;
  for (int d = 0; d < kDigits; ++d) {
    uint32_t* start = counts[d];
    const int shift = d * kBits;
    if (start[(chunks[from[0]] ^ flip) >> shift & kMask] == m) continue;
    uint32_t sum = 0;
    for (uint32_t b = 0; b < kBuckets; ++b) {
      const uint32_t count = start[b];
      start[b] = sum;
      sum += count;
    }
    for (uint32_t i = 0; i < m; ++i) {
      const uint32_t position = from[i];
      to[start[((chunks[position] ^ flip) >> shift) & kMask]++] = position;
    }
    std::swap(from, to);
  }
  if (from != order) std::memcpy(order, from, size_t{m} * sizeof(uint32_t));
}

void SortByChunk(uint32_t* order, uint32_t* spare, uint32_t m, const uint64_t* chunks,
                 uint64_t flip) {
  if (m <= 32) {
    InsertionSort(order, m, chunks, flip);
  } else if (m <= (1u << 14)) {
    RadixSort<8>(order, spare, m, chunks, flip);
  } else {
    RadixSort<11>(order, spare, m, chunks, flip);
  }
}

struct Ordering {
  const Applicant* records;
  KeyFieldOf field;
  uint64_t flip;  // all ones to order from the greatest key
  bool mark_groups;
  uint64_t* chunks;
  uint32_t* order;
  uint32_t* spare;
};

// Orders order[begin, end), whose keys agree before chunk `level` and whose chunks at `level`
// are in place, by the rest of their keys; marks each group's first when asked.
void OrderRun(const Ordering& o, uint32_t begin, uint32_t end, int level) {
  SortByChunk(o.order + begin, o.spare + begin, end - begin, o.chunks, o.flip);
  for (uint32_t run = begin; run < end;) {
    const uint64_t chunk = o.chunks[o.order[run]];
    uint32_t run_end = run + 1;
    while (run_end < end && o.chunks[o.order[run_end]] == chunk) ++run_end;
    if (run_end - run == 1 || EndsKey(chunk, o.field)) {
      if (o.mark_groups) o.order[run] |= kGroupStart;
    } else {
      for (uint32_t i = run; i < run_end; ++i) {
        const uint32_t position = o.order[i];
        o.chunks[position] = KeyChunk(o.records[position], o.field, level + 1);
      }
      OrderRun(o, run, run_end, level + 1);
    }
    run = run_end;
  }
}

// A Fenwick tree over n slots of counts, in tree[1..n].
void FenwickAdd(uint32_t* tree, uint32_t n, uint32_t slot, uint32_t delta) {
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
  for (uint32_t step = std::bit_floor(n); step > 0; step /= 2) {
    if (slot + step <= n && tree[slot + step] < k) {
      slot += step;
      k -= tree[slot];
    }
  }
  return slot;
}

// The end of the group that ends at `end` is its first: the nearest mark before end.
uint32_t GroupBegin(const uint32_t* order, uint32_t end) {
  uint32_t begin = end - 1;
  while ((order[begin] & kGroupStart) == 0) --begin;
  return begin;
}

// greater_before[i] := how many records of a greater key stand before order[i], for each member
// of a group of two or more. The positions of greater keys are gathered, from the greatest
// group down, in a bit set with a Fenwick tree over its 512-bit blocks; words holds both.
// REQUIRES: order ascending by key, equal keys by position, groups marked.
void CountGreaterBefore(uint32_t n, const uint32_t* order, uint32_t* greater_before,
                        uint64_t* words) {
  constexpr int kBlockShift = 9;
  const uint32_t bit_words = (n + 63) / 64;
  const uint32_t blocks = (n >> kBlockShift) + 1;
  uint64_t* bits = words;
  auto* tree = reinterpret_cast<uint32_t*>(words + bit_words);
  std::memset(bits, 0, size_t{bit_words} * sizeof(uint64_t));
  std::memset(tree, 0, (size_t{blocks} + 1) * sizeof(uint32_t));
  for (uint32_t end = n; end > 0;) {
    const uint32_t begin = GroupBegin(order, end);
    if (end - begin > 1) {
      for (uint32_t i = begin; i < end; ++i) {
        const uint32_t p = order[i] & kPositionMask;
        const uint64_t* block = bits + ((p >> kBlockShift) << (kBlockShift - 6));
        uint32_t count = FenwickPrefix(tree, p >> kBlockShift);
        for (const uint64_t* w = block; w < bits + p / 64; ++w) count += std::popcount(*w);
        count += std::popcount(bits[p / 64] & ((uint64_t{1} << (p % 64)) - 1));
        greater_before[i] = count;
      }
    } else {
      greater_before[begin] = 0;
    }
    if (begin > 0) {
      for (uint32_t i = begin; i < end; ++i) {
        const uint32_t p = order[i] & kPositionMask;
        bits[p / 64] |= uint64_t{1} << (p % 64);
        FenwickAdd(tree, blocks, p >> kBlockShift, 1);
      }
    }
    end = begin;
  }
}

// Puts the members of the group order[begin, end) where the passes leave them. greater: the
// records of greater keys; free_after: each member's count of greater records before it, used
// up; words: scratch of 2 (end - begin) + 1 words.
void PlaceGroup(uint32_t* order, uint32_t begin, uint32_t end, uint64_t greater,
                uint32_t* free_after, uint32_t* words) {
  const uint32_t size = end - begin;
  for (uint32_t i = begin; i < end; ++i) order[i] &= kPositionMask;
  uint32_t* placed = words;
  if (free_after[begin] == free_after[end - 1]) {
    // All join at once: the queue is the group in table order, turned by the passes left.
    const uint64_t turn = (greater - free_after[begin]) % size;
    for (uint32_t j = 0; j < size; ++j) placed[j] = order[begin + (turn + size - 1 - j) % size];
  } else {
    uint32_t* list_index = free_after;
    uint64_t slots = 0;   // the queue's size
    uint64_t front = 0;   // the list index of its front
    uint64_t passes = 0;  // passes already made
    for (uint32_t i = begin; i < end; ++i) {
      const uint64_t free = free_after[i];
      if (slots > 0) front = (front + (free - passes)) % slots;
      passes = free;
      list_index[i] = static_cast<uint32_t>(front);  // joins the back, just before the front
      front = slots == 0 ? 0 : front + 1;
      ++slots;
    }
    front = (front + (greater - passes)) % slots;
    uint32_t* tree = words + size;
    for (uint32_t s = 1; s <= size; ++s) tree[s] = s & (0u - s);  // every slot holds one
    for (uint32_t i = end; i-- > begin;) {
      const uint32_t slot = FenwickFind(tree, size, list_index[i] + 1);
      FenwickAdd(tree, size, slot, ~0u);
      // The queue read from its front, reversed.
      const uint64_t from_front = (slot + size - front) % size;
      placed[size - 1 - from_front] = order[i];
    }
  }
  std::memcpy(order + begin, placed, size_t{size} * sizeof(uint32_t));
}

void Prefetch(const Applicant* record) {
  const auto* bytes = reinterpret_cast<const char*>(record);
  __builtin_prefetch(bytes, 1);
  __builtin_prefetch(bytes + 64, 1);
  __builtin_prefetch(bytes + kApplicantSize - 1, 1);
}

// Moves the records so that the one at position order[i] ends at i, following each cycle with
// one scratch record. Uses order up.
void Permute(Applicant* records, uint32_t n, uint32_t* order) {
  constexpr int kAhead = 8;
  for (uint32_t i = 0; i < n; ++i) {
    if (order[i] == i) continue;
    const Applicant scratch = records[i];
    uint32_t ahead = order[i];  // kAhead moves ahead of j, until the cycle closes
    for (int s = 0; s < kAhead && ahead != i; ++s) {
      Prefetch(&records[ahead]);
      ahead = order[ahead];
    }
    uint32_t j = i;
    while (order[j] != i) {
      const uint32_t next = order[j];
      records[j] = records[next];
      order[j] = j;
      j = next;
      if (ahead != i) {
        Prefetch(&records[ahead]);
        ahead = order[ahead];
      }
    }
    records[j] = scratch;
    order[j] = j;
  }
}

}  // namespace

bool IsTextKey(SortKey key) { return FieldOf(key).is_text; }

TextField KeyTextField(SortKey key) { return FieldOf(key).text; }

NumberField KeyNumberField(SortKey key) { return FieldOf(key).number; }

int CompareKeys(const Applicant& left, const Applicant& right, SortKey key) {
  const KeyFieldOf& field = FieldOf(key);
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

void SortTable(Applicant* records, int64_t last, SortKey key, bool ascending, void* scratch) {
  if (last < 1) return;
  const auto n = static_cast<uint32_t>(last + 1);
  auto* chunks = static_cast<uint64_t*>(scratch);
  uint32_t* order = reinterpret_cast<uint32_t*>(chunks + n);
  uint32_t* spare = order + n;

  const Ordering o{records, FieldOf(key), ascending ? 0 : ~uint64_t{0}, ascending,
                   chunks,  order,        spare};
  for (uint32_t p = 0; p < n; ++p) {
    order[p] = p;
    chunks[p] = KeyChunk(records[p], o.field, 0);
  }
  OrderRun(o, 0, n, 0);

  if (ascending) {
    uint32_t* greater_before = spare;
    CountGreaterBefore(n, order, greater_before, chunks);
    auto* words = reinterpret_cast<uint32_t*>(chunks);
    for (uint32_t end = n; end > 0;) {
      const uint32_t begin = GroupBegin(order, end);
      order[begin] &= kPositionMask;
      if (end - begin > 1) PlaceGroup(order, begin, end, n - end, greater_before, words);
      end = begin;
    }
  }
  Permute(records, n, order);
}

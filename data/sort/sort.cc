#include "data/sort/sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "data/sort/sort_ranks.h"

namespace {

// How the sort works.
//
// 1. Ordering. Each record gets one 64-bit entry: a piece of its key above its position, the top
// bit kept for a mark. A number key is one piece; a text key is cut into pieces of a few bytes
// (as many as the bits above the position hold), each followed by how many of the text's bytes
// are left from its start, at most one more than a piece holds. Comparing pieces so is comparing
// texts as the sort does (a text that begins a longer one is the less, even when the longer one
// goes on with a 0 byte), and a piece whose count is not the largest holds the text's end: two
// texts whose pieces agree up to and with that one are equal. The entries are sorted by value,
// that is by piece and equal pieces by position, in radix passes; then each run of equal pieces
// that the text goes on past gets its records' next pieces and is sorted the same way, or, when
// it is short, its records' rest of the texts compared, each record read once. Equal
// keys stay in table order, and every run that ends so is one group of equal keys, marked at its
// first entry.
//
// A key with few distinct values is ordered by counting instead (data/sort_ranks.cc): each
// record's value, or its text's rank among the few distinct texts, is its place's rank in a
// stable counting sort, which gives the same order and groups, and each record's group rank by
// position on the way. The radix passes take over when the distinct values are too many.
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
// first, with the list's slots as bits counted by blocks (a Fenwick tree over the blocks). The
// counts g come, when there are at most 65,536 groups, from each record's group rank, in passes
// over the ranks' digits; otherwise from a bit set of the positions of greater keys, filled from
// the greatest group down.
//
// 3. The order is handed back as positions. When the records are moved into it, they move once,
// along the cycles of the permutation, each record read a few steps ahead of its move so that
// the memory's latency overlaps.
//
// Scratch, 16 bytes a record: the entries and their spare (8 each). Once ordered, the order
// (with the marks) and the counts g take the spare's place, 4 bytes a record each, and the
// entries' words hold the bit set, and later each group's tree and result.

constexpr uint32_t kGroupStart = uint32_t{1} << 31;  // or'ed into order at each group's first
constexpr uint32_t kPositionMask = kGroupStart - 1;
constexpr uint64_t kEntryMark = uint64_t{1} << 63;  // the same, on an entry
constexpr int kLengthBits = 3;  // a text piece's last bits: how much of the text is left

struct Ordering {
  const Applicant* records;
  KeyField field;
  int position_bits;  // an entry's low bits: the record's position
  uint64_t position_mask;
  int text_bytes;  // a text key's bytes to a piece
  uint64_t flip;   // ones over the key bits, to order from the greatest key
};

// Piece `level` of record's key: a number key's value, or a text key's bytes from
// text_bytes * level on, text_bytes of them high byte first with 0 after the text's end, followed
// by how many of its bytes are left from there, at most text_bytes + 1.
[[gnu::always_inline]] inline uint64_t KeyPiece(const Applicant& record, const Ordering& o,
                                                int level) {
  if (!o.field.is_text) return GetNumber(record, o.field.number);
  const uint8_t* field = record.bytes + o.field.text.offset;
  const int length = std::min<int>(field[0], o.field.text.capacity);
  const int from = o.text_bytes * level;
  const int rest = length - from;
  uint64_t piece = 0;
  if (o.field.text.offset + 1 + from + 8 <= kApplicantSize) {
    // Eight bytes at once, high byte first, cut to the piece and to the text.
    uint64_t word;
    std::memcpy(&word, field + 1 + from, sizeof(word));
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    piece = word >> (64 - 8 * o.text_bytes);
    if (rest < o.text_bytes) piece &= ~((uint64_t{1} << (8 * (o.text_bytes - rest))) - 1);
  } else {
    for (int b = 0; b < o.text_bytes; ++b) {
      piece = (piece << 8) | (b < rest ? field[1 + from + b] : 0);
    }
  }
  return (piece << kLengthBits) | static_cast<uint64_t>(std::min(rest, o.text_bytes + 1));
}

// The entry of the record at position: its key piece at level above its position.
uint64_t Entry(const Ordering& o, uint32_t position, int level) {
  return ((KeyPiece(o.records[position], o, level) ^ o.flip) << o.position_bits) | position;
}

// True when records whose pieces agree up to this one have equal keys.
bool EndsKey(uint64_t key_bits, const Ordering& o) {
  return !o.field.is_text ||
         static_cast<int>((key_bits ^ o.flip) & ((1u << kLengthBits) - 1)) <= o.text_bytes;
}

// Sorts the m entries in `in` ascending, the result in `out` when to_out and in `in` otherwise;
// the other array is scratch. The entries are distinct and come in order of position within each
// key piece, so ordering them by piece, stably, orders them by value. Most significant digit
// first: each step takes the highest bits in which the pieces still differ, so that a prefix all
// share costs one look, scatters into the other array and goes on there, and ends in buckets
// small enough for insertion.
void SortEntries(uint64_t* in, uint64_t* out, uint32_t m, int position_bits, bool to_out);

// Insertion sort of entries[0..m).
void InsertionSort(uint64_t* entries, uint32_t m) {
  for (uint32_t i = 1; i < m; ++i) {
    const uint64_t value = entries[i];
    uint32_t j = i;
    for (; j > 0 && entries[j - 1] > value; --j) entries[j] = entries[j - 1];
    entries[j] = value;
  }
}

// The same, given the least and the greatest piece among the entries.
void SortEntriesBetween(uint64_t* in, uint64_t* out, uint32_t m, int position_bits, uint64_t low,
                        uint64_t high, bool to_out) {
  if (m <= 32 || low == high) {
    if (low != high) InsertionSort(in, m);
    if (to_out) std::memcpy(out, in, size_t{m} * sizeof(uint64_t));
    return;
  }
  // About as many buckets as entries, at most 2,048: the counts stay in the nearest cache, and a
  // small run does not pay for a long prefix sum.
  const int bits = std::clamp(static_cast<int>(std::bit_width(m)) - 1, 4, 11);
  const int top = 64 - std::countl_zero(low ^ high);  // the bits below it differ
  const int shift = (top > bits ? top - bits : 0) + position_bits;
  const uint32_t buckets = uint32_t{1} << bits;
  const uint64_t mask = buckets - 1;
  uint32_t start[(uint32_t{1} << 11) + 1];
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
      SortEntries(out + bucket_begin, in + bucket_begin, size, position_bits, !to_out);
    } else if (size == 1 && !to_out) {
      in[bucket_begin] = out[bucket_begin];
    }
    bucket_begin = bucket_end;
  }
}

void SortEntries(uint64_t* in, uint64_t* out, uint32_t m, int position_bits, bool to_out) {
  uint64_t low = ~uint64_t{0};
  uint64_t high = 0;
  if (m > 32) {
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

void PrefetchKey(const Ordering& o, uint32_t position) {
  const uint8_t* field = o.records[position].bytes + o.field.text.offset;
  __builtin_prefetch(field);
  __builtin_prefetch(field + o.field.text.capacity);
}

// Gives entries[0..m) their records' key pieces at level; *low and *high: the least and the
// greatest of them.
void NextPieces(const Ordering& o, uint64_t* entries, uint32_t m, int level, uint64_t* low,
                uint64_t* high) {
  uint64_t least = ~uint64_t{0};
  uint64_t greatest = 0;
  for (uint32_t i = 0; i < m; ++i) {
    if (i + 12 < m) PrefetchKey(o, entries[i + 12] & o.position_mask);
    const uint64_t entry = Entry(o, entries[i] & o.position_mask, level);
    entries[i] = entry;
    least = std::min(least, entry >> o.position_bits);
    greatest = std::max(greatest, entry >> o.position_bits);
  }
  *low = least;
  *high = greatest;
}

// The longest run of tied entries ordered by comparing its records' texts instead of by further
// pieces: its records are read once, each one's next bytes kept in the spare entry.
constexpr uint32_t kComparedRunMost = 32;

// Seven bytes of record's text key from byte `from` on, high byte first with 0 after the text's
// end, followed by a byte of how many of its bytes are left from there, at most 8: texts whose
// words agree are equal when that byte is below 8, and go on to be compared after the 7 bytes
// otherwise. REQUIRES: from < the text's length.
uint64_t TextWord(const Applicant& record, const Ordering& o, int from) {
  const uint8_t* field = record.bytes + o.field.text.offset;
  const int length = std::min<int>(field[0], o.field.text.capacity);
  const int rest = length - from;
  uint64_t word = 0;
  if (o.field.text.offset + 1 + from + 8 <= kApplicantSize) {
    std::memcpy(&word, field + 1 + from, sizeof(word));
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    word &= ~uint64_t{0xFF};
    if (rest < 7) word &= ~((uint64_t{1} << (8 * (8 - rest))) - 1);
  } else {
    for (int b = 0; b < 7; ++b) word = (word << 8) | (b < rest ? field[1 + from + b] : 0);
    word <<= 8;
  }
  return word | static_cast<uint64_t>(std::min(rest, 8));
}

// Orders entries[0..m), whose keys agree before byte `from` and go on past it, by the rest of
// their keys, and marks the first entry of each group of equal keys; spare holds m words.
void OrderComparedRun(const Ordering& o, uint64_t* entries, uint64_t* spare, uint32_t m, int from) {
  for (uint32_t i = 0; i < m; ++i) PrefetchKey(o, entries[i] & o.position_mask);
  for (uint32_t i = 0; i < m; ++i)
    spare[i] = TextWord(o.records[entries[i] & o.position_mask], o, from);
  const bool descending = o.flip != 0;
  // Negative, 0 or positive as the key of entry a (with word wa) sorts before, with or after b's.
  auto compare = [&](uint64_t wa, uint64_t ea, uint64_t wb, uint64_t eb) {
    int c = 0;
    if (wa != wb) {
      c = wa < wb ? -1 : 1;
    } else if ((wa & 0xFF) == 8) {
      const std::string_view ta = GetText(o.records[ea & o.position_mask], o.field.text);
      const std::string_view tb = GetText(o.records[eb & o.position_mask], o.field.text);
      c = ta.substr(from + 7).compare(tb.substr(from + 7));
    }
    return descending ? -c : c;
  };
  for (uint32_t i = 1; i < m; ++i) {
    const uint64_t word = spare[i];
    const uint64_t entry = entries[i];
    uint32_t j = i;
    // Entries come in order of position: a later one never goes before an equal key.
    for (; j > 0 && compare(spare[j - 1], entries[j - 1], word, entry) > 0; --j) {
      spare[j] = spare[j - 1];
      entries[j] = entries[j - 1];
    }
    spare[j] = word;
    entries[j] = entry;
  }
  entries[0] |= kEntryMark;
  for (uint32_t i = 1; i < m; ++i) {
    if (compare(spare[i - 1], entries[i - 1], spare[i], entries[i]) != 0) entries[i] |= kEntryMark;
  }
}

// Orders entries[0..m), whose keys agree before piece `level` and whose entries hold that piece
// (low and high the least and the greatest), by the rest of their keys, and marks the first entry
// of each group of equal keys.
void OrderRun(const Ordering& o, uint64_t* entries, uint64_t* spare, uint32_t m, int level,
              uint64_t low, uint64_t high) {
  while (low == high) {  // one piece for all: the next one at once
    if (m == 1 || EndsKey(low, o)) {
      entries[0] |= kEntryMark;
      return;
    }
    NextPieces(o, entries, m, ++level, &low, &high);
  }
  SortEntriesBetween(entries, spare, m, o.position_bits, low, high, false);
  for (uint32_t run = 0; run < m;) {
    const uint64_t key_bits = entries[run] >> o.position_bits;
    uint32_t run_end = run + 1;
    while (run_end < m && (entries[run_end] >> o.position_bits) == key_bits) ++run_end;
    if (run_end - run == 1 || EndsKey(key_bits, o)) {
      entries[run] |= kEntryMark;
    } else if (run_end - run <= kComparedRunMost) {
      OrderComparedRun(o, entries + run, spare + run, run_end - run, (level + 1) * o.text_bytes);
    } else {
      uint64_t run_low;
      uint64_t run_high;
      NextPieces(o, entries + run, run_end - run, level + 1, &run_low, &run_high);
      OrderRun(o, entries + run, spare + run, run_end - run, level + 1, run_low, run_high);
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

// Takes one from the count of the block of a Fenwick tree over n block counts in which the
// running sum reaches k + 1: the block, and *k made the rank within it. Walks down the tree with
// no branch on the counts, each node over the block counted one less on the way.
// REQUIRES: k < the total; tree[0] holds ~0u (read for the steps past n).
uint32_t FenwickTakeFromBlock(uint32_t* tree, uint32_t n, uint32_t* k) {
  uint32_t block = 0;
  uint32_t rank = *k;
  for (uint32_t step = std::bit_floor(n); step > 0; step /= 2) {
    const uint32_t next = block + step;
    const bool inside = next <= n;
    const uint32_t node = inside ? next : 0;
    const uint32_t count = tree[node];
    const bool below = count <= rank;
    tree[node] = count - (below || !inside ? 0 : 1);
    block = below ? next : block;
    rank -= below ? count : 0;
  }
  *k = rank;
  return block;
}

// Set bits of a word, without asking the processor for an instruction it may not have.
int CountBits(uint64_t w) {
  w = w - ((w >> 1) & 0x5555555555555555ull);
  w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
  w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((w * 0x0101010101010101ull) >> 56);
}

// The end of the group that ends at `end` is its first: the nearest mark before end.
uint32_t GroupBegin(const uint32_t* order, uint32_t end) {
  uint32_t begin = end - 1;
  while ((order[begin] & kGroupStart) == 0) --begin;
  return begin;
}

// Walks the groups from the greatest key down: each member of a group of two or more gets from
// counts how many of the positions gathered so far stand before its own, then the group's
// positions are gathered. Counts: Before(p) and Gather(p).
template <typename Counts>
void CountGreaterWith(uint32_t n, const uint32_t* order, uint32_t* greater_before, Counts* counts) {
  for (uint32_t end = n; end > 0;) {
    const uint32_t begin = GroupBegin(order, end);
    if (end - begin > 1) {
      for (uint32_t i = begin; i < end; ++i)
        greater_before[i] = counts->Before(order[i] & kPositionMask);
    } else {
      greater_before[begin] = 0;
    }
    if (begin > 0) {
      for (uint32_t i = begin; i < end; ++i) counts->Gather(order[i] & kPositionMask);
    }
    end = begin;
  }
}

// Positions as bits, with a Fenwick tree over the 64-bit words' counts: a gathering and a count
// each walk the tree, which pays when most records are counted. Holds 12 bytes a 64 positions.
struct TreeCounts {
  uint64_t* bits;
  uint32_t* tree;
  uint32_t bit_words;

  TreeCounts(uint32_t n, uint64_t* words)
      : bits(words),
        tree(reinterpret_cast<uint32_t*>(words + (n + 63) / 64)),
        bit_words((n + 63) / 64) {
    std::memset(bits, 0, size_t{bit_words} * sizeof(uint64_t));
    std::memset(tree, 0, (size_t{bit_words} + 1) * sizeof(uint32_t));
  }
  uint32_t Before(uint32_t p) const {
    return FenwickPrefix(tree, p / 64) +
           static_cast<uint32_t>(CountBits(bits[p / 64] & ((uint64_t{1} << (p % 64)) - 1)));
  }
  void Gather(uint32_t p) {
    bits[p / 64] |= uint64_t{1} << (p % 64);
    FenwickAdd(tree, bit_words, p / 64, 1);
  }
};

// Positions as bits, with plain counts of their blocks of 512 bits and of their stretches of 64
// blocks: a gathering costs three additions, a count a sum over the stretches before it, at most
// 63 blocks and 7 words, which pays when few records are counted. Holds under 9 bytes a 64
// positions.
struct SumCounts {
  static constexpr uint32_t kBlockWords = 8;      // 512 bits
  static constexpr uint32_t kStretchBlocks = 64;  // 32,768 bits
  uint64_t* bits;
  uint32_t* block_count;
  uint32_t* stretch_count;

  SumCounts(uint32_t n, uint64_t* words) {
    const uint32_t bit_words = (n + 63) / 64;
    const uint32_t blocks = bit_words / kBlockWords + 1;
    const uint32_t stretches = blocks / kStretchBlocks + 1;
    bits = words;
    block_count = reinterpret_cast<uint32_t*>(words + bit_words);
    stretch_count = block_count + blocks;
    std::memset(bits, 0, size_t{bit_words} * sizeof(uint64_t));
    std::memset(block_count, 0, (size_t{blocks} + stretches) * sizeof(uint32_t));
  }
  uint32_t Before(uint32_t p) const {
    const uint32_t word = p / 64;
    const uint32_t block = word / kBlockWords;
    const uint32_t stretch = block / kStretchBlocks;
    uint32_t count = 0;
    for (uint32_t k = 0; k < stretch; ++k) count += stretch_count[k];
    for (uint32_t k = stretch * kStretchBlocks; k < block; ++k) count += block_count[k];
    for (uint32_t k = block * kBlockWords; k < word; ++k) {
      count += static_cast<uint32_t>(CountBits(bits[k]));
    }
    return count + static_cast<uint32_t>(CountBits(bits[word] & ((uint64_t{1} << (p % 64)) - 1)));
  }
  void Gather(uint32_t p) {
    bits[p / 64] |= uint64_t{1} << (p % 64);
    ++block_count[p / 64 / kBlockWords];
    ++stretch_count[p / 64 / kBlockWords / kStretchBlocks];
  }
};

// greater_before[i] := how many records of a greater key stand before order[i], for each member
// of a group of two or more. The positions of greater keys are gathered, from the greatest
// group down, in a bit set with counts over it (SumCounts or TreeCounts, whichever costs less for
// the members to be counted); words holds them.
// REQUIRES: order ascending by key, equal keys by position, groups marked.
void CountGreaterBefore(uint32_t n, const uint32_t* order, uint32_t* greater_before,
                        uint64_t* words) {
  uint64_t counted = 0;  // members of groups of two or more
  for (uint32_t i = 0, begin = 0; i <= n; ++i) {
    if (i == n || (i > begin && (order[i] & kGroupStart) != 0)) {
      counted += i - begin > 1 ? i - begin : 0;
      begin = i;
    }
  }
  // The sums' cost against the tree's, both in steps of a few instructions.
  const uint64_t depth = std::bit_width(n / 64 + 1);
  const uint64_t sums = 3 * uint64_t{n} + counted * (n / 32768 + 36);
  const uint64_t tree = (n + counted) * depth;
  if (sums <= tree) {
    SumCounts counts(n, words);
    CountGreaterWith(n, order, greater_before, &counts);
  } else {
    TreeCounts counts(n, words);
    CountGreaterWith(n, order, greater_before, &counts);
  }
}

// The most groups whose ranks are counted: a rank is 16 bits.
constexpr uint32_t kRankedGroupsMost = uint32_t{1} << 16;

// rank[p] := the group rank (0 for the least key) of the record at position p. REQUIRES: order
// ascending by key, equal keys by position, groups marked; at most kRankedGroupsMost groups.
void RanksByPosition(uint32_t n, const uint32_t* order, uint16_t* rank) {
  for (uint32_t i = 0, r = 0; i < n; ++i) {
    r += (order[i] >> 31) & (i > 0 ? 1u : 0u);
    rank[order[i] & kPositionMask] = static_cast<uint16_t>(r);
  }
}

// The bits of a rank counted in one pass of CountGreaterFromRanks: a digit of at most 16 values.
constexpr int kRankDigitBits = 4;

// One pass over records ordered by the bits of their ranks above shift + bits, equal ones by
// position: each record's count (0 on the first pass) grows by the records before it of the same
// higher bits and a greater digit (the `bits` bits from shift), and the records go on, with their
// counts and, but on the last pass, their ranks, ordered by the bits from shift up.
template <bool kFirst, bool kLast>
void CountRankDigit(uint32_t n, int shift, int bits, const uint16_t* rank_in,
                    const uint32_t* count_in, uint16_t* rank_out, uint32_t* count_out) {
  const uint32_t digit_mask = (uint32_t{1} << bits) - 1;
  for (uint32_t begin = 0; begin < n;) {
    // The run of the same higher bits, and where each digit's records go.
    const uint32_t higher = rank_in[begin] >> (shift + bits);
    uint32_t to[1 << kRankDigitBits] = {};
    uint32_t end = begin;
    for (; end < n && (uint32_t{rank_in[end]} >> (shift + bits)) == higher; ++end) {
      ++to[(rank_in[end] >> shift) & digit_mask];
    }
    for (uint32_t d = 0, at = begin; d <= digit_mask; ++d) {
      const uint32_t count = to[d];
      to[d] = at;
      at += count;
    }
    // above[d]: the records so far of the run with a digit greater than d.
    alignas(16) uint32_t above[1 << kRankDigitBits] = {};
    for (uint32_t i = begin; i < end; ++i) {
      const uint32_t rank = rank_in[i];
      const uint32_t digit = (rank >> shift) & digit_mask;
      const uint32_t count = (kFirst ? 0 : count_in[i]) + above[digit];
      for (uint32_t d = 0; d < (1u << kRankDigitBits); ++d) above[d] += d < digit ? 1 : 0;
      const uint32_t at = to[digit]++;
      count_out[at] = count;
      if constexpr (!kLast) rank_out[at] = static_cast<uint16_t>(rank);
    }
    begin = end;
  }
}

// The same as CountGreaterBefore when the table holds at most kRankedGroupsMost groups, given
// each record's group rank by position (bytes 0 .. 2n of words): passes over the ranks' digits,
// the highest first, each counting within the records of the same higher digits in one
// sequential pass and ordering them on by the digit, so that after the last one the records
// stand by rank, equal ones by position: the order. Works in words and greater_before.
void CountGreaterFromRanks(uint32_t n, uint32_t groups, uint32_t* greater_before,
                           uint64_t* words) {
  const int rank_bits = std::bit_width(groups - 1);
  if (rank_bits == 0) {
    std::fill(greater_before, greater_before + n, 0u);
    return;
  }
  const int passes = (rank_bits + kRankDigitBits - 1) / kRankDigitBits;
  uint16_t* const ranks[2] = {reinterpret_cast<uint16_t*>(words),       // bytes 0 .. 2n
                              reinterpret_cast<uint16_t*>(words) + n};  // bytes 2n .. 4n
  // The last pass writes greater_before, the one before it bytes 4n .. 8n, and so on back.
  uint32_t* const counts[2] = {greater_before, reinterpret_cast<uint32_t*>(words) + n};
  const uint32_t* count_in = nullptr;
  int shift = rank_bits;
  for (int pass = 0; pass < passes; ++pass) {
    const int bits = (shift + (passes - pass) - 1) / (passes - pass);
    shift -= bits;
    const uint16_t* rank_in = ranks[pass % 2];
    uint16_t* rank_out = ranks[(pass + 1) % 2];
    uint32_t* count_out = counts[(passes - 1 - pass) % 2];
    const bool first = pass == 0;
    const bool last = pass + 1 == passes;
    if (first && last) {
      CountRankDigit<true, true>(n, shift, bits, rank_in, count_in, rank_out, count_out);
    } else if (first) {
      CountRankDigit<true, false>(n, shift, bits, rank_in, count_in, rank_out, count_out);
    } else if (last) {
      CountRankDigit<false, true>(n, shift, bits, rank_in, count_in, rank_out, count_out);
    } else {
      CountRankDigit<false, false>(n, shift, bits, rank_in, count_in, rank_out, count_out);
    }
    count_in = count_out;
  }
}

// The largest group whose circular list is kept as a plain array: shifting its members costs
// less than a tree's walk up to this size, and no more than this many words a member beyond it.
constexpr uint32_t kShiftedListMost = 1024;

// kSelectInByte[byte][rank]: the bit of byte that has rank set bits below it.
constexpr std::array<std::array<uint8_t, 8>, 256> kSelectInByte = [] {
  std::array<std::array<uint8_t, 8>, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    for (int bit = 0, rank = 0; bit < 8; ++bit) {
      if ((byte >> bit) & 1) table[byte][rank++] = static_cast<uint8_t>(bit);
    }
  }
  return table;
}();

// The bit of word that has rank set bits below it, without a branch: the byte found from the
// bytes' running counts, then a table. REQUIRES: rank < the word's set bits.
uint32_t SelectInWord(uint64_t word, uint32_t rank) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  uint64_t bytes = word - ((word >> 1) & 0x5555555555555555ull);
  bytes = (bytes & 0x3333333333333333ull) + ((bytes >> 2) & 0x3333333333333333ull);
  bytes = (bytes + (bytes >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  const uint64_t running = bytes * kOnes;  // byte j: the set bits of bytes 0 .. j
  // The bytes whose running count is at most rank come before the bit (lanes of 7 bits).
  const uint64_t at_most = ((rank * kOnes) | (kOnes << 7)) - running;
  const uint32_t byte = static_cast<uint32_t>((((at_most >> 7) & kOnes) * kOnes) >> 56);
  const uint32_t before = static_cast<uint32_t>(((running << 8) >> (8 * byte)) & 0xFF);
  return 8 * byte + kSelectInByte[(word >> (8 * byte)) & 0xFF][rank - before];
}

// Puts each member of a group where its list index leaves it, as below in PlaceGroup: the list's
// slots as bits, live or taken, in blocks of four 64-bit words with a Fenwick tree over the
// blocks' counts; the slot of a rank is the tree's walk to its block, then the words' counts and
// the bit in the word, none of them a branch on the counts. words: as PlaceGroup's, size > 64.
void PlaceByBits(uint32_t* order, uint32_t begin, uint32_t end, const uint32_t* list_index,
                 uint32_t front, uint32_t* words) {
  const uint32_t size = end - begin;
  uint32_t* placed = words;
  auto* bits = reinterpret_cast<uint64_t*>(words + ((size + 1) & ~1u));  // 8-byte aligned
  const uint32_t bit_words = (size + 63) / 64;
  const uint32_t blocks = (bit_words + 3) / 4;
  auto* tree = reinterpret_cast<uint32_t*>(bits + bit_words + 3);  // past 3 spare words
  for (uint32_t w = 0; w < bit_words + 3; ++w) {
    const uint32_t live = w < bit_words ? std::min<uint32_t>(64, size - w * 64) : 0;
    bits[w] = live == 64 ? ~uint64_t{0} : (uint64_t{1} << live) - 1;
  }
  tree[0] = ~0u;
  for (uint32_t b = 1; b <= blocks; ++b) tree[b] = std::min<uint32_t>(256, size - (b - 1) * 256);
  for (uint32_t b = 1; b <= blocks; ++b) {
    const uint32_t up = b + (b & (0u - b));
    if (up <= blocks) tree[up] += tree[b];
  }
  for (uint32_t i = end; i-- > begin;) {
    uint32_t rank = list_index[i];
    const uint32_t block = FenwickTakeFromBlock(tree, blocks, &rank);
    const uint64_t* four = bits + 4 * block;
    const uint32_t c0 = static_cast<uint32_t>(CountBits(four[0]));
    const uint32_t c1 = c0 + static_cast<uint32_t>(CountBits(four[1]));
    const uint32_t c2 = c1 + static_cast<uint32_t>(CountBits(four[2]));
    const uint32_t past0 = 0u - (rank >= c0 ? 1u : 0u);  // all ones when past the word
    const uint32_t past1 = 0u - (rank >= c1 ? 1u : 0u);
    const uint32_t past2 = 0u - (rank >= c2 ? 1u : 0u);
    const uint32_t w = 4 * block + (past0 & 1) + (past1 & 1) + (past2 & 1);
    rank -= (c0 & past0) + ((c1 - c0) & past1) + ((c2 - c1) & past2);
    const uint32_t bit = SelectInWord(bits[w], rank);
    bits[w] &= ~(uint64_t{1} << bit);
    const uint32_t slot = w * 64 + bit;
    const uint32_t from_front = slot >= front ? slot - front : slot + size - front;
    placed[size - 1 - from_front] = order[i];
  }
  std::memcpy(order + begin, placed, size_t{size} * sizeof(uint32_t));
}

// a mod m, sparing the division when a is already less.
uint32_t Modulo(uint32_t a, uint32_t m) { return a < m ? a : a % m; }

// (a + b) mod m. REQUIRES: a, b < m.
uint32_t AddModulo(uint32_t a, uint32_t b, uint32_t m) {
  const uint32_t sum = a + b;  // m < 2^31: no overflow
  return sum >= m ? sum - m : sum;
}

// Puts the members of the group order[begin, end) where the passes leave them. greater: the
// records of greater keys; free_after: each member's count of greater records before it, used
// up; words: scratch of 2 (end - begin) + 1 words.
//
// Two ways, whichever costs less: the queue itself in a buffer of twice the group's size, a
// stretch of passes turning it by the stretch's length modulo its size (cheap when the stretches
// are short or the group small), or the circular list and its Fenwick tree (k log k).
void PlaceGroup(uint32_t* order, uint32_t begin, uint32_t end, uint64_t greater,
                uint32_t* free_after, uint32_t* words) {
  const uint32_t size = end - begin;
  for (uint32_t i = begin; i < end; ++i) order[i] &= kPositionMask;
  const uint64_t tree_cost = uint64_t{size} * (std::bit_width(size) + 1) * 2;
  uint64_t turns = 0;  // the moves the ring would make: at most size (size - 1) / 2
  if (size - 1 > 4 * (std::bit_width(size) + 1)) {  // else never more than tree_cost
    uint32_t passes = 0;
    for (uint32_t i = begin + 1; i < end; ++i) {
      turns += Modulo(free_after[i] - free_after[i - 1], i - begin);
    }
    passes = free_after[end - 1];
    turns += Modulo(static_cast<uint32_t>(greater) - passes, size);
  }
  if (turns <= tree_cost) {
    // The queue as a window [head, head + count) sliding up a buffer of twice the group's size:
    // a turn copies its front stretch past its back, and the window goes back to the buffer's
    // start when it reaches its end, at most once every size moves.
    const uint32_t capacity = 2 * size;
    uint32_t* queue = words;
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
      for (uint32_t j = 0; j < by; ++j) to[j] = from[j];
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
  if (size <= kShiftedListMost) {
    // The list itself, each member shifted into its place: a few cache lines a member.
    uint32_t* list = words;
    for (uint32_t i = begin, length = 0; i < end; ++i, ++length) {
      const uint32_t at = list_index[i];
      std::memmove(list + at + 1, list + at, size_t{length - at} * sizeof(uint32_t));
      list[at] = order[i];
    }
    for (uint32_t slot = 0; slot < size; ++slot) {
      const uint32_t from_front = slot >= front ? slot - front : slot + size - front;
      order[begin + size - 1 - from_front] = list[slot];
    }
    return;
  }
  PlaceByBits(order, begin, end, list_index, front, words);
}

void Prefetch(const Applicant* record) {
  const auto* bytes = reinterpret_cast<const char*>(record);
  __builtin_prefetch(bytes, 1);
  __builtin_prefetch(bytes + 64, 1);
  __builtin_prefetch(bytes + kApplicantSize - 1, 1);
}

// Orders the positions 0..n-1 of records by key as OrderByRanks does, for any key, in radix
// passes over entries (the first 8 n bytes of scratch) and their spare (the next 8 n).
void OrderByPieces(const Applicant* records, uint32_t n, SortKey key, bool ascending,
                   uint64_t* scratch) {
  uint64_t* entries = scratch;
  uint64_t* spare_entries = entries + n;
  Ordering o{};
  o.records = records;
  o.field = KeyFieldOf(key);
  o.position_bits = std::max(1, static_cast<int>(std::bit_width(n - 1)));
  o.position_mask = (uint64_t{1} << o.position_bits) - 1;
  const int key_bits = 63 - o.position_bits;  // the top bit marks groups
  o.text_bytes = std::min(6, (key_bits - kLengthBits) / 8);
  o.flip = ascending ? 0 : (uint64_t{1} << key_bits) - 1;
  uint64_t low = ~uint64_t{0};
  uint64_t high = 0;
  for (uint32_t p = 0; p < n; ++p) {
    if (o.field.is_text && p + 16 < n) PrefetchKey(o, p + 16);
    const uint64_t entry = Entry(o, p, 0);
    entries[p] = entry;
    low = std::min(low, entry >> o.position_bits);
    high = std::max(high, entry >> o.position_bits);
  }
  OrderRun(o, entries, spare_entries, n, 0, low, high);
  auto* order = reinterpret_cast<uint32_t*>(spare_entries);
  const uint32_t keep_marks = ascending ? kGroupStart : 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t e = entries[i];
    order[i] =
        static_cast<uint32_t>(e & o.position_mask) | (static_cast<uint32_t>(e >> 32) & keep_marks);
  }
}

}  // namespace

// Follows each cycle of the permutation with one scratch record.
void MoveIntoOrder(Applicant* records, int64_t last, uint32_t* order) {
  if (last < 1) return;
  const auto n = static_cast<uint32_t>(last + 1);
  constexpr int kAhead = 16;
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

int CompareKeys(const Applicant& left, const Applicant& right, SortKey key) {
  const KeyField& field = KeyFieldOf(key);
  if (field.is_text) {
    // string_view compares its bytes as unsigned char, then the lengths.
    return GetText(left, field.text).compare(GetText(right, field.text));
  }
  return int{GetNumber(left, field.number)} - int{GetNumber(right, field.number)};
}

uint32_t* OrderRecords(const Applicant* records, int64_t last, SortKey key, bool ascending,
                       void* scratch) {
  if (last < 1) return nullptr;
  const auto n = static_cast<uint32_t>(last + 1);
  auto* entries = static_cast<uint64_t*>(scratch);
  // The order, by rank, over the spare entries; the entries' words become the scratch below.
  auto* order = reinterpret_cast<uint32_t*>(entries + n);
  uint32_t* spare = order + n;
  const RankedOrder ranked = OrderByRanks(records, n, key, ascending, kGroupStart, entries);
  if (!ranked.ordered) OrderByPieces(records, n, key, ascending, entries);
  uint64_t* chunks = entries;

  if (ascending) {
    uint32_t* greater_before = spare;
    uint32_t groups = ranked.groups;
    if (!ranked.ordered) {
      for (uint32_t i = 0; i < n; ++i) groups += order[i] >> 31;
    }
    // When three records in four or more stand alone, the bit set, which is asked only for the
    // members of groups, costs less than the passes over every rank.
    if (groups <= kRankedGroupsMost && groups <= n - n / 4) {
      // The counting has left the ranks by position in place.
      if (!ranked.ordered) RanksByPosition(n, order, reinterpret_cast<uint16_t*>(chunks));
      CountGreaterFromRanks(n, groups, greater_before, chunks);
    } else {
      CountGreaterBefore(n, order, greater_before, chunks);
    }
    auto* words = reinterpret_cast<uint32_t*>(chunks);
    for (uint32_t end = n; end > 0;) {
      const uint32_t begin = GroupBegin(order, end);
      order[begin] &= kPositionMask;
      if (end - begin > 1) PlaceGroup(order, begin, end, n - end, greater_before, words);
      end = begin;
    }
  }
  return order;
}

void SortTable(Applicant* records, int64_t last, SortKey key, bool ascending, void* scratch) {
  uint32_t* order = OrderRecords(records, last, key, ascending, scratch);
  if (order != nullptr) MoveIntoOrder(records, last, order);
}

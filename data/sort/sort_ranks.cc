#include "data/sort/sort_ranks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "data/sort/sort_order.h"

namespace {

// How the ordering by counting works.
//
// Each record gets a small number in one pass over the table in its order: a number key's value
// less the least one (from the greatest one descending), or a text key's id in a dictionary of
// the distinct texts met so far. The texts' order is then known from their ranks: a number's
// index is its rank among all the values the key spans; the distinct texts, few, are sorted
// among themselves. A stable counting sort by rank follows: the records' count per rank, the
// counts summed into each rank's first place, and the positions scattered in table order, so
// that equal keys stay in order of position. Every non-empty rank is one group of equal keys,
// its first place the group's first; each record's group rank (the ascending direction's
// counting of greater keys needs it by position) is its rank's, read off in the same scatter.
//
// A text is kept in the dictionary as a few 64-bit words: its bytes high byte first, 0 after
// its end, and its length in the last byte. Comparing two texts' words in turn is comparing the
// texts as the sort does (a text that begins a longer one is the less, even when the longer one
// goes on with a 0 byte: the lengths then decide), and equal words are equal texts, whatever the
// bytes; a damaged length counts as the field's capacity. The dictionary is a hash table of open
// addressing over the texts' ids, a hash hit confirmed by comparing all the words; it starts
// small and doubles when half full, and each record's words are made a few records ahead, so
// that the look-ups of many texts overlap their waits for the memory. The distinct texts are
// sorted by their first words, each run that agrees so far by its next. The counting gives up
// as soon as the distinct texts pass MostRankedValues (by default an eighth of the records:
// counting them would no longer pay for itself against the radix passes) or the room for their
// words, and a number key when its values span more counts than that or the room holds.
//
// Scratch: as sort_scratch.h lays it out. The records' ranks go in rank, the order in order, and
// the low and high rooms between and after them hold the counts, the dictionary and the texts'
// words.

// The most distinct texts the dictionary keeps: an id + 1 is a 16-bit word of a slot.
constexpr uint32_t kDistinctTextsMost = 65534;

// The longest text key's words.
constexpr int kTextWordsMost = 4;

// The stable counting sort's last step: order[start[rank[p]]++] := p for each position p in
// table order, each start moving to its rank's end; when ascending, rank[p] then becomes its
// group's rank, group_rank[rank[p]], for the count of greater keys.
void PlacePositions(uint32_t n, uint32_t* start, const uint16_t* group_rank, bool ascending,
                    uint16_t* rank, uint32_t* order) {
  if (!ascending) {
    for (uint32_t p = 0; p < n; ++p) order[start[rank[p]]++] = p;
    return;
  }
  for (uint32_t p = 0; p < n; ++p) {
    const uint32_t r = rank[p];
    order[start[r]++] = p;
    rank[p] = group_rank[r];
  }
}

RankedOrder OrderNumbers(const Applicant* records, uint32_t n, NumberField field, bool ascending,
                         const ScratchPlan& plan, SortRun* run) {
  uint16_t* index = plan.rank.data();
  uint32_t least = 0xFFFF;
  uint32_t greatest = 0;
  for (uint32_t p = 0; p < n; ++p) {
    const uint32_t value = GetNumber(records[p], field);
    index[p] = static_cast<uint16_t>(value);
    least = std::min(least, value);
    greatest = std::max(greatest, value);
  }
  const uint32_t spread = greatest - least + 1;
  if (spread > MostRankedValues(run->tuning, false, n)) return {false, 0};
  // Each value's count, later its first place, and its group rank.
  ScratchRoom low = RoomOf(plan.ranks_low_room);
  ScratchRoom high = RoomOf(plan.ranks_high_room);
  uint32_t* start = Take<uint32_t>(&low, spread + 1).data();
  uint16_t* group_rank = Take<uint16_t>(&high, spread).data();
  if (low.short_of_room || high.short_of_room) return {false, 0};
  // A value's index: value - least ascending, greatest - value descending.
  const uint32_t flip = ascending ? 0 : 0xFFFF;
  const uint32_t base = (ascending ? least : greatest) ^ flip;
  std::fill(start, start + spread + 1, 0u);
  for (uint32_t p = 0; p < n; ++p) {
    const uint32_t i = (index[p] ^ flip) - base;
    index[p] = static_cast<uint16_t>(i);
    ++start[i + 1];
  }
  uint32_t groups = 0;
  for (uint32_t i = 0; i < spread; ++i) {
    group_rank[i] = static_cast<uint16_t>(groups);
    groups += start[i + 1] != 0 ? 1 : 0;
    start[i + 1] += start[i];
  }
  uint32_t* order = plan.order.data();
  PlacePositions(n, start, group_rank, ascending, index, order);
  if (!ascending) return {true, groups};
  // Each non-empty value's first place, start[i] now where value i's places end.
  for (uint32_t i = 0, begin = 0; i < spread; ++i) {
    if (start[i] > begin) order[begin] |= kGroupStart;
    begin = start[i];
  }
  return {true, groups};
}

// The words a text key of capacity bytes takes.
constexpr int TextWords(int capacity) { return (capacity + 1 + 7) / 8; }

// KeepMasks<kField>()[length][k]: the bits of word k that hold a text of that length.
template <TextField kField>
constexpr auto KeepMasks() {
  constexpr int kWords = TextWords(kField.capacity);
  std::array<std::array<uint64_t, kWords>, kField.capacity + 1> masks{};
  for (int length = 0; length <= kField.capacity; ++length) {
    for (int k = 0; k < kWords; ++k) {
      const int kept = std::clamp(length - 8 * k, 0, 8);
      masks[length][k] = kept == 8 ? ~uint64_t{0} : ~(~uint64_t{0} >> (8 * kept));
    }
  }
  return masks;
}

// The words of record's text key of field, as the comment at the top tells.
template <TextField kField>
[[gnu::always_inline]] inline void ReadTextWords(const Applicant& record, uint64_t* words) {
  constexpr int kWords = TextWords(kField.capacity);
  static_assert(kWords <= kTextWordsMost);
  static constexpr auto kKeep = KeepMasks<kField>();
  const int length = std::min<int>(record.bytes[kField.offset], kField.capacity);
#pragma GCC unroll 4
  for (int k = 0; k < kWords; ++k) {
    const int from = kField.offset + 1 + 8 * k;
    const int past = std::max(0, from + 8 - kApplicantSize);  // bytes beyond the record
    uint64_t word;
    std::memcpy(&word, record.bytes + from - past, sizeof(word));
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    words[k] = (word << (8 * past)) & kKeep[length][k];
  }
  words[kWords - 1] |= static_cast<uint64_t>(length);
}

// A hash of a text's words: a sum of their products with odd constants, its high bits the best.
template <int kWords>
uint64_t HashWords(const uint64_t* words) {
  constexpr uint64_t kFactors[kTextWordsMost] = {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull,
                                                 0x94D049BB133111EBull, 0xD6E8FEB86659FD93ull};
  uint64_t h = 0;
#pragma GCC unroll 4
  for (int k = 0; k < kWords; ++k) h += (words[k] ^ (words[k] >> 31)) * kFactors[k];
  return h;
}

template <int kWords>
bool SameWords(const uint64_t* a, const uint64_t* b) {
  bool same = true;
#pragma GCC unroll 4
  for (int k = 0; k < kWords; ++k) same &= a[k] == b[k];
  return same;
}

// A hash table slot holds a text's id + 1 (0: empty) below a tag of its hash, bits apart from
// those that choose its first slot.
uint32_t SlotTag(uint64_t hash) { return static_cast<uint32_t>(hash) & 0xFFFF0000u; }
uint32_t FirstSlot(uint64_t hash, int slot_bits) {
  return static_cast<uint32_t>(hash >> (64 - slot_bits));
}

// Fills table, of 2^slot_bits slots, with the texts 0 .. texts-1 whose words text_words holds.
template <int kWords>
void Rehash(const uint64_t* text_words, uint32_t texts, int slot_bits, uint32_t* table) {
  const uint32_t mask = (uint32_t{1} << slot_bits) - 1;
  std::fill(table, table + mask + 1, 0u);
  for (uint32_t t = 0; t < texts; ++t) {
    const uint64_t hash = HashWords<kWords>(text_words + size_t{t} * kWords);
    uint32_t s = FirstSlot(hash, slot_bits);
    while (table[s] != 0) s = (s + 1) & mask;
    table[s] = SlotTag(hash) | (t + 1);
  }
}

// A text in the texts' order, with its word at the level being sorted.
struct TextInOrder {
  uint64_t word;
  uint32_t id;
};
static_assert(sizeof(TextInOrder) == 2 * sizeof(uint64_t));

// Sorts texts[0..m), whose words agree before word `level`, by their words from there on; each
// one's word holds its word at level, complemented when descending (flip).
template <int kWords>
void SortTextsFrom(const uint64_t* text_words, TextInOrder* texts, uint32_t m, int level,
                   uint64_t flip) {
  std::sort(texts, texts + m,
            [](const TextInOrder& a, const TextInOrder& b) { return a.word < b.word; });
  if (level + 1 == kWords) return;  // the last words of distinct texts differ
  for (uint32_t run = 0; run < m;) {
    uint32_t run_end = run + 1;
    while (run_end < m && texts[run_end].word == texts[run].word) ++run_end;
    if (run_end - run > 1) {
      for (uint32_t i = run; i < run_end; ++i) {
        texts[i].word = text_words[size_t{texts[i].id} * kWords + level + 1] ^ flip;
      }
      SortTextsFrom<kWords>(text_words, texts + run, run_end - run, level + 1, flip);
    }
    run = run_end;
  }
}

// by_order[0..texts) := the distinct texts whose words text_words holds, from the least when
// ascending and from the greatest otherwise: sorted word by word, each run of texts that agree so
// far by its next word.
template <int kWords>
void SortTexts(const uint64_t* text_words, uint32_t texts, bool ascending, TextInOrder* by_order) {
  const uint64_t flip = ascending ? 0 : ~uint64_t{0};
  for (uint32_t t = 0; t < texts; ++t) by_order[t] = {text_words[size_t{t} * kWords] ^ flip, t};
  SortTextsFrom<kWords>(text_words, by_order, texts, 0, flip);
}

template <TextField kField>
RankedOrder OrderTexts(const Applicant* records, uint32_t n, bool ascending,
                       const ScratchPlan& plan, SortRun* run) {
  constexpr int kWords = TextWords(kField.capacity);
  const uint32_t most = std::min(kDistinctTextsMost, MostRankedValues(run->tuning, true, n));
  // Low room: the texts' words, then the texts in order. High room: the hash table's slots (a
  // power of two above twice the most texts), each text's count, later its first place, then
  // its group rank.
  const int most_slot_bits = static_cast<int>(std::bit_width(std::max(most, 1u))) + 1;
  const uint32_t most_slots = uint32_t{1} << most_slot_bits;
  ScratchRoom low = RoomOf(plan.ranks_low_room);
  ScratchRoom high = RoomOf(plan.ranks_high_room);
  uint64_t* text_words = Take<uint64_t>(&low, size_t{most} * kWords).data();
  TextInOrder* by_order = Take<TextInOrder>(&low, most).data();
  uint32_t* table = Take<uint32_t>(&high, most_slots).data();
  uint32_t* count = Take<uint32_t>(&high, most).data();
  uint16_t* group_rank = Take<uint16_t>(&high, most).data();
  if (low.short_of_room || high.short_of_room) return {false, 0};
  // The table starts small, in the nearest cache for the few texts of most keys, and doubles
  // whenever it is half full.
  int slot_bits = std::min(most_slot_bits, 10);
  std::fill(table, table + (uint32_t{1} << slot_bits), 0u);
  uint16_t* id = plan.rank.data();
  uint32_t texts = 0;
  // The records' words and hashes are made a few records ahead of their look-up, each one's
  // first slot fetched into the cache then, and its text's words (as far as that slot tells)
  // half way: the look-ups of many texts wait for the memory less.
  constexpr uint32_t kAhead = 8;
  struct Pending {
    uint64_t words[kWords];
    uint64_t hash;
  };
  Pending ahead[kAhead];
  auto prepare = [&](uint32_t q) {
    Pending& next = ahead[q % kAhead];
    ReadTextWords<kField>(records[q], next.words);
    next.hash = HashWords<kWords>(next.words);
    __builtin_prefetch(&table[FirstSlot(next.hash, slot_bits)]);
  };
  for (uint32_t q = 0; q < std::min(kAhead, n); ++q) prepare(q);
  for (uint32_t p = 0; p < n; ++p) {
    if (p + kAhead / 2 < n) {
      const uint32_t slot = table[FirstSlot(ahead[(p + kAhead / 2) % kAhead].hash, slot_bits)];
      if (slot != 0) __builtin_prefetch(text_words + size_t{(slot & 0xFFFF) - 1} * kWords);
    }
    uint64_t words[kWords];
    std::copy(ahead[p % kAhead].words, ahead[p % kAhead].words + kWords, words);
    const uint64_t hash = ahead[p % kAhead].hash;
    if (p + kAhead < n) prepare(p + kAhead);
    const uint32_t tag = SlotTag(hash);
    const uint32_t mask = (uint32_t{1} << slot_bits) - 1;
    for (uint32_t s = FirstSlot(hash, slot_bits);; s = (s + 1) & mask) {
      const uint32_t slot = table[s];
      if (slot == 0) {
        if (texts == most) return {false, 0};
        std::copy(words, words + kWords, text_words + size_t{texts} * kWords);
        count[texts] = 0;
        table[s] = tag | (texts + 1);
        id[p] = static_cast<uint16_t>(texts++);
        if (2 * texts > mask + 1) Rehash<kWords>(text_words, texts, ++slot_bits, table);
        break;
      }
      const uint32_t t = (slot & 0xFFFF) - 1;
      if ((slot & 0xFFFF0000u) == tag &&
          SameWords<kWords>(text_words + size_t{t} * kWords, words)) {
        id[p] = static_cast<uint16_t>(t);
        break;
      }
    }
    ++count[id[p]];
  }

  // The texts in order, from the least ascending and from the greatest descending.
  SortTexts<kWords>(text_words, texts, ascending, by_order);
  uint32_t* start = count;  // each text's first place, then where its places end
  for (uint32_t r = 0, place = 0; r < texts; ++r) {
    const uint32_t t = by_order[r].id;
    group_rank[t] = static_cast<uint16_t>(r);
    const uint32_t c = count[t];
    start[t] = place;
    place += c;
  }
  uint32_t* order = plan.order.data();
  PlacePositions(n, start, group_rank, ascending, id, order);
  if (!ascending) return {true, texts};
  // Each text's first place, start[t] now where text t's places end.
  for (uint32_t r = 0, begin = 0; r < texts; ++r) {
    order[begin] |= kGroupStart;
    begin = start[by_order[r].id];
  }
  return {true, texts};
}

// OrderByRanks for each kind of key.
RankedOrder OrderKey(const Applicant* records, uint32_t n, SortKey key, bool ascending,
                     const ScratchPlan& plan, SortRun* run) {
  const KeyField& field = KeyFieldOf(key);
  if (!field.is_text) return OrderNumbers(records, n, field.number, ascending, plan, run);
  switch (key) {
    case SortKey::kSecName:
      return OrderTexts<SecName>(records, n, ascending, plan, run);
    case SortKey::kSchool:
      return OrderTexts<School>(records, n, ascending, plan, run);
    case SortKey::kAddress:
      return OrderTexts<Address>(records, n, ascending, plan, run);
    case SortKey::kSpeciality:
      return OrderTexts<Speciality>(records, n, ascending, plan, run);
    default:
      return {false, 0};
  }
}

}  // namespace

RankedOrder OrderByRanks(const Applicant* records, uint32_t n, SortKey key, bool ascending,
                         const ScratchPlan& plan, SortRun* run) {
  const RankedOrder ranked = OrderKey(records, n, key, ascending, plan, run);
  if (ranked.ordered) ++run->taken.ranked_orders;
  return ranked;
}

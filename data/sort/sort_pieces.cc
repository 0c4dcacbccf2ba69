#include "data/sort/sort_pieces.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#include "data/sort/sort_order.h"
#include "data/sort/sort_radix.h"

namespace {

// How the ordering by pieces works.
//
// Each record gets one 64-bit entry: a piece of its key above its position, the top bit kept
// for a mark. A number key is one piece; a text key is cut into pieces of a few bytes (as many
// as the bits above the position hold), each followed by how many of the text's bytes are left
// from its start, at most one more than a piece holds. Comparing pieces so is comparing texts as
// the sort does (a text that begins a longer one is the less, even when the longer one goes on
// with a 0 byte), and a piece whose count is not the largest holds the text's end: two texts
// whose pieces agree up to and with that one are equal. The entries are sorted by value, that is
// by piece and equal pieces by position, in radix passes (sort_radix.h); then each run of equal
// pieces that the text goes on past gets its records' next pieces and is sorted the same way,
// or, when it is short (ComparingPays), its records' rest of the texts compared, each
// record read once. Equal keys stay in table order, and every run that ends so is one group of
// equal keys, marked at its first entry.

constexpr uint64_t kEntryMark = uint64_t{1} << 63;  // kGroupStart, on an entry
constexpr int kLengthBits = 3;  // a text piece's last bits: how much of the text is left

struct Ordering {
  const Applicant* records;
  KeyField field;
  int position_bits;  // an entry's low bits: the record's position
  uint64_t position_mask;
  int text_bytes;  // a text key's bytes to a piece
  uint64_t flip;   // ones over the key bits, to order from the greatest key
  SortRun* run;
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

// How many records ahead of its reading a record's key is asked for, when the records are read
// in the order of a run: the more reads wait for the memory at once, the less each one waits, up
// to as many as the processor keeps under way.
constexpr uint32_t kReadAhead = 64;

// The records whose first pieces tell whether all the records' first pieces may agree.
constexpr uint32_t kProbedRecords = 64;

// Asks for the cache lines that a read of a text key's bytes from `from` on takes: its length
// byte and the 8 bytes after `from`, within the record. Only those: a line of the field that the
// read does not reach would take its share of the memory's bandwidth for nothing.
void PrefetchKey(const Ordering& o, uint32_t position, int from) {
  const uint8_t* field = o.records[position].bytes + o.field.text.offset;
  __builtin_prefetch(field);
  const int last_in_record = kApplicantSize - 1 - o.field.text.offset;
  __builtin_prefetch(field + (from + 8 < last_in_record ? from + 8 : last_in_record));
}

// Gives entries[0..m) their records' key pieces at level; *low and *high: the least and the
// greatest of them.
void NextPieces(const Ordering& o, uint64_t* entries, uint32_t m, int level, uint64_t* low,
                uint64_t* high) {
  uint64_t least = ~uint64_t{0};
  uint64_t greatest = 0;
  const int from = o.text_bytes * level;
  for (uint32_t i = 0; i < std::min(m, kReadAhead); ++i) {
    PrefetchKey(o, entries[i] & o.position_mask, from);
  }
  for (uint32_t i = 0; i < m; ++i) {
    if (i + kReadAhead < m) PrefetchKey(o, entries[i + kReadAhead] & o.position_mask, from);
    const uint64_t entry = Entry(o, entries[i] & o.position_mask, level);
    entries[i] = entry;
    least = std::min(least, entry >> o.position_bits);
    greatest = std::max(greatest, entry >> o.position_bits);
  }
  *low = least;
  *high = greatest;
}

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
// their keys, and marks the first entry of each group of equal keys; spare holds m words, each
// record's next bytes, so that each record is read once.
void OrderComparedRun(const Ordering& o, uint64_t* entries, uint64_t* spare, uint32_t m, int from) {
  ++o.run->taken.compared_runs;
  for (uint32_t i = 0; i < m; ++i) PrefetchKey(o, entries[i] & o.position_mask, from);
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
  SortEntries(entries, spare, m, o.position_bits, low, high);
  for (uint32_t run = 0; run < m;) {
    const uint64_t key_bits = entries[run] >> o.position_bits;
    uint32_t run_end = run + 1;
    while (run_end < m && (entries[run_end] >> o.position_bits) == key_bits) ++run_end;
    if (run_end - run == 1 || EndsKey(key_bits, o)) {
      entries[run] |= kEntryMark;
    } else if (ComparingPays(o.run->tuning, run_end - run)) {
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

}  // namespace

uint32_t OrderByPieces(const Applicant* records, uint32_t n, SortKey key, bool ascending,
                       const ScratchPlan& plan, SortRun* run) {
  ++run->taken.piece_orders;
  uint64_t* entries = plan.entries.data();
  Ordering o{};
  o.records = records;
  o.field = KeyFieldOf(key);
  o.position_bits = std::max(1, static_cast<int>(std::bit_width(n - 1)));
  o.position_mask = (uint64_t{1} << o.position_bits) - 1;
  const int key_bits = 63 - o.position_bits;  // the top bit marks groups
  o.text_bytes = std::min(6, (key_bits - kLengthBits) / 8);
  o.flip = ascending ? 0 : (uint64_t{1} << key_bits) - 1;
  o.run = run;
  // The first pieces, of the first records alone to begin with. While those agree, the pass also
  // makes each record's second piece in the spare entries: a prefix that every text shares (as
  // "ул. " in addresses, once the positions leave a piece 4 bytes) would otherwise cost a second
  // pass over all the records for nothing.
  uint64_t* spare = plan.spare_entries.data();
  uint64_t low = ~uint64_t{0};
  uint64_t high = 0;
  const uint32_t probed = std::min(n, kProbedRecords);
  for (uint32_t p = 0; p < probed; ++p) {
    const uint64_t entry = Entry(o, p, 0);
    entries[p] = entry;
    low = std::min(low, entry >> o.position_bits);
    high = std::max(high, entry >> o.position_bits);
  }
  const bool both = o.field.is_text && n > probed && low == high && !EndsKey(low, o);
  uint64_t second_low = ~uint64_t{0};
  uint64_t second_high = 0;
  auto second_piece = [&](uint32_t p, uint64_t entry) {
    // Only a text that goes on past its first piece has a second one; another one's first piece
    // differs from the others', and the second pieces go unused.
    const uint64_t second = EndsKey(entry >> o.position_bits, o) ? 0 : Entry(o, p, 1);
    spare[p] = second;
    second_low = std::min(second_low, second >> o.position_bits);
    second_high = std::max(second_high, second >> o.position_bits);
  };
  if (both) {
    for (uint32_t p = 0; p < probed; ++p) second_piece(p, entries[p]);
  }
  for (uint32_t p = probed; p < n; ++p) {
    if (o.field.is_text && p + 16 < n) PrefetchKey(o, p + 16, both ? o.text_bytes : 0);
    const uint64_t entry = Entry(o, p, 0);
    entries[p] = entry;
    low = std::min(low, entry >> o.position_bits);
    high = std::max(high, entry >> o.position_bits);
    if (both) second_piece(p, entry);
  }
  if (both && low == high) {
    // The second pieces are the entries now, and the first ones' words the spare room.
    ++run->taken.shared_first_pieces;
    std::swap(entries, spare);
    OrderRun(o, entries, spare, n, 1, second_low, second_high);
  } else {
    OrderRun(o, entries, spare, n, 0, low, high);
  }
  // The order over the spare entries' first half, which the entries' words no longer need (or,
  // where the spare entries hold them, have been read by the time it is written: read and written
  // by bytes, since the two then share them).
  uint32_t* order = plan.order.data();
  auto entry_at = [&](uint32_t i) {
    uint64_t e;
    std::memcpy(&e, entries + i, sizeof(e));
    return e;
  };
  auto put = [&](uint32_t i, uint32_t position) {
    std::memcpy(order + i, &position, sizeof(position));
  };
  if (!ascending) {
    for (uint32_t i = 0; i < n; ++i) put(i, static_cast<uint32_t>(entry_at(i) & o.position_mask));
    return 0;
  }
  uint32_t groups = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t e = entry_at(i);
    const auto mark = static_cast<uint32_t>(e >> 32) & kGroupStart;
    put(i, static_cast<uint32_t>(e & o.position_mask) | mark);
    groups += mark >> 31;
  }
  return groups;
}

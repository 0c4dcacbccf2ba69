#include "data/sort/sort_bit_placement.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "data/sort/sort_bits.h"
#include "data/sort/sort_scratch.h"

namespace {

// How a member's slot is found.
//
// The last member to join the list keeps the index it took; each member before it ends at the
// slot that its index names among the slots that the later members left over. So the members
// are taken the last first, each one the live slot of its index's rank: the list's slots as
// bits, live or taken, in blocks of eight 64-bit words. Counts of live slots lead to the bit:
// for each word, its bytes' running counts; for each block, its words'; for each eight blocks
// (4,096 slots), their blocks'; for each eight of those (a span of 32,768), theirs; each eight
// counts in one vector, where one comparison finds the unit of a rank and one addition takes a
// slot from the units after it. Over more than a span, a Fenwick tree of the spans' counts leads
// to the span. The topmost vector of a group of up to a span stays in registers. None of the
// steps branches on the counts, which random ranks would mispredict at each one: a few steps a
// member whatever the group's size, where shifting the list costs k / 2 moves for each.

constexpr uint64_t kOnes = 0x0101010101010101ull;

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

// The bytes' running counts of word: byte j holds the set bits of bytes 0 .. j (a sum of bit
// fields, as a count of the word's bits makes on its way).
uint64_t RunningCounts(uint64_t word) {
  uint64_t bytes = word - ((word >> 1) & 0x5555555555555555ull);
  bytes = (bytes & 0x3333333333333333ull) + ((bytes >> 2) & 0x3333333333333333ull);
  bytes = (bytes + (bytes >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return bytes * kOnes;
}

// The bit of word that has rank set bits below it, from its bytes' running counts, without a
// branch: the bytes whose running count is at most rank (lanes of 7 bits) come before it, counted
// by a multiplication, then a table. REQUIRES: rank < the word's set bits.
uint32_t SelectInWord(uint64_t word, uint64_t running, uint32_t rank) {
  const uint64_t at_most = ((rank * kOnes) | (kOnes << 7)) - running;
  const auto byte = static_cast<uint32_t>((((at_most >> 7) & kOnes) * kOnes) >> 56);
  const uint32_t before = static_cast<uint32_t>(((running << 8) >> (8 * byte)) & 0xFF);
  return 8 * byte + kSelectInByte[(word >> (8 * byte)) & 0xFF][rank - before];
}

// The slots of a block: eight 64-bit words, with the live slots of the words before each one as
// eight 16-bit counts (at most 448 each) in one vector: the word of a rank is one comparison of
// the vector, and taking a slot one subtraction, where counting the words' bits would take a
// sum of bit fields for each word.
constexpr uint32_t kBlockWords = 8;
constexpr uint32_t kBlockSlots = 64 * kBlockWords;
constexpr uint32_t kEightSlots = 8 * kBlockSlots;  // counts of up to 7 * 4,096: 16 bits
constexpr uint32_t kSpanSlots = 8 * kEightSlots;
using WordCounts = int16_t __attribute__((vector_size(16)));

// The word of a block in which the live slot of rank stands: the last whose count of live slots
// before it is at most rank. The counts rise word by word, so the lanes at most rank are the
// lowest ones: their number, as a sum of one bit of each lane by a multiplication. A count of
// the lanes by the highest set bit of each half would branch on an empty half, which random
// ranks mispredict. REQUIRES: rank < the block's live slots.
uint32_t WordOfRank(WordCounts before, uint32_t rank) {
  using Halves = uint64_t __attribute__((vector_size(16)));
  constexpr uint64_t kLaneOnes = 0x0001000100010001ull;
  const WordCounts splat = WordCounts{} + static_cast<int16_t>(rank);
  const auto at_most = std::bit_cast<Halves>(before <= splat);  // 16 bits a true lane
  const uint64_t pairs = (at_most[0] & kLaneOnes) + (at_most[1] & kLaneOnes);
  return static_cast<uint32_t>((pairs * kLaneOnes) >> 48) - 1;
}

// One slot fewer in word of the block: the counts of the words after it.
void TakeFromWord(WordCounts* before, uint32_t word) {
  const WordCounts splat = WordCounts{} + static_cast<int16_t>(word);
  *before += WordCounts{0, 1, 2, 3, 4, 5, 6, 7} > splat;  // a true comparison is -1
}

// The unit of an eight (a word of a block, a block of an eight of blocks, ...) in which the
// live slot of *rank stands, taking one slot from it: *rank made the rank within it.
uint32_t TakeFromEight(WordCounts* before, uint32_t* rank) {
  const uint32_t unit = WordOfRank(*before, *rank);
  *rank -= static_cast<uint32_t>((*before)[unit]);
  TakeFromWord(before, unit);
  return unit;
}

// The counts of four spans: their live slots before each one, as 32-bit lanes.
constexpr uint32_t kSpansInFour = 4;
using SpanCounts = int32_t __attribute__((vector_size(16)));

// The span of a four in which the live slot of *rank stands, taking one slot from it, as
// TakeFromEight.
uint32_t TakeFromFour(SpanCounts* before, uint32_t* rank) {
  using Halves = uint64_t __attribute__((vector_size(16)));
  constexpr uint64_t kLaneOnes = 0x0000000100000001ull;
  const auto at_most =
      std::bit_cast<Halves>(*before <= (SpanCounts{} + static_cast<int32_t>(*rank)));
  const uint64_t pairs = (at_most[0] & kLaneOnes) + (at_most[1] & kLaneOnes);
  const auto span = static_cast<uint32_t>((pairs * kLaneOnes) >> 32) - 1;
  *rank -= static_cast<uint32_t>((*before)[span]);
  *before += SpanCounts{0, 1, 2, 3} > (SpanCounts{} + static_cast<int32_t>(span));
  return span;
}

// The counts of eight units of unit_slots slots each before each one, for the units from first
// slot on of a group of size.
WordCounts EightCounts(uint32_t unit_slots, uint32_t first, uint32_t size) {
  WordCounts before;
  for (uint32_t j = 0; j < 8; ++j) {
    before[j] = static_cast<int16_t>(std::min<uint32_t>(unit_slots * j, size - first));
  }
  return before;
}

}  // namespace

void PlaceByBits(uint32_t* order, uint32_t begin, uint32_t end, const uint32_t* list_index,
                 uint32_t front, std::span<uint32_t> room) {
  const uint32_t size = end - begin;
  const uint32_t blocks = (size + kBlockSlots - 1) / kBlockSlots;
  const uint32_t eights = (blocks + 7) / 8;  // of blocks: 4,096 slots
  const uint32_t spans = (eights + 7) / 8;   // eights of eights: 32,768 slots
  // The members as placed; the slots' bits and their bytes' running counts, eight words a block;
  // the counts of the words of each block, of the blocks of each eight, of the eights of each
  // span; the tree over the spans.
  ScratchRoom carve = RoomOf(std::as_writable_bytes(room));
  uint32_t* placed = Take<uint32_t>(&carve, size).data();
  uint64_t* bits = Take<uint64_t>(&carve, size_t{blocks} * kBlockWords).data();
  uint64_t* running = Take<uint64_t>(&carve, size_t{blocks} * kBlockWords).data();
  WordCounts* words_before = Take<WordCounts>(&carve, blocks).data();
  WordCounts* blocks_before = Take<WordCounts>(&carve, eights).data();
  WordCounts* eights_before = Take<WordCounts>(&carve, spans).data();
  uint32_t* tree = Take<uint32_t>(&carve, size_t{spans} + 1).data();
  for (uint32_t w = 0; w < blocks * kBlockWords; ++w) {
    const uint32_t live = std::min<uint32_t>(64, w * 64 < size ? size - w * 64 : 0);
    bits[w] = live == 64 ? ~uint64_t{0} : (uint64_t{1} << live) - 1;
    running[w] = RunningCounts(bits[w]);
  }
  for (uint32_t b = 0; b < blocks; ++b) words_before[b] = EightCounts(64, b * kBlockSlots, size);
  for (uint32_t e = 0; e < eights; ++e) {
    blocks_before[e] = EightCounts(kBlockSlots, e * kEightSlots, size);
  }
  for (uint32_t s = 0; s < spans; ++s) {
    eights_before[s] = EightCounts(kEightSlots, s * kSpanSlots, size);
  }
  tree[0] = ~0u;
  for (uint32_t s = 1; s <= spans; ++s) {
    tree[s] = std::min<uint32_t>(kSpanSlots, size - (s - 1) * kSpanSlots);
  }
  for (uint32_t s = 1; s <= spans; ++s) {
    const uint32_t up = s + (s & (0u - s));
    if (up <= spans) tree[up] += tree[s];
  }
  // The members' walks, over whichever way to the block fits the group: the counts of the top
  // eight (or four spans) kept in registers, the tree over the spans beyond four.
  auto take_slots = [&](auto&& take_from_block, auto&& take_from_word) {
    for (uint32_t i = end; i-- > begin;) {
      uint32_t rank = list_index[i];
      const uint32_t block = take_from_block(&rank);
      const uint32_t w = block * kBlockWords + take_from_word(block, &rank);
      const uint32_t bit = SelectInWord(bits[w], running[w], rank);
      bits[w] &= ~(uint64_t{1} << bit);
      running[w] -= kOnes << (bit & ~7u);
      const uint32_t slot = w * 64 + bit;
      const uint32_t from_front = slot >= front ? slot - front : slot + size - front;
      placed[size - 1 - from_front] = order[i];
    }
  };
  auto word_of_block = [&](uint32_t block, uint32_t* rank) {
    return TakeFromEight(&words_before[block], rank);
  };
  auto block_of_eight = [&](uint32_t eight, uint32_t* rank) {
    return 8 * eight + TakeFromEight(&blocks_before[eight], rank);
  };
  auto eight_of_span = [&](uint32_t span, uint32_t* rank) {
    return block_of_eight(8 * span + TakeFromEight(&eights_before[span], rank), rank);
  };
  if (blocks == 1) {
    WordCounts top = words_before[0];
    take_slots([](uint32_t*) { return 0u; },
               [&](uint32_t, uint32_t* rank) { return TakeFromEight(&top, rank); });
  } else if (eights == 1) {
    WordCounts top = blocks_before[0];
    take_slots([&](uint32_t* rank) { return TakeFromEight(&top, rank); }, word_of_block);
  } else if (spans == 1) {
    WordCounts top = eights_before[0];
    take_slots([&](uint32_t* rank) { return block_of_eight(TakeFromEight(&top, rank), rank); },
               word_of_block);
  } else if (spans <= kSpansInFour) {
    SpanCounts top;
    for (uint32_t j = 0; j < kSpansInFour; ++j) {
      top[j] = static_cast<int32_t>(std::min<uint32_t>(kSpanSlots * j, size));
    }
    take_slots([&](uint32_t* rank) { return eight_of_span(TakeFromFour(&top, rank), rank); },
               word_of_block);
  } else {
    take_slots(
        [&](uint32_t* rank) {
          return eight_of_span(FenwickTakeFromBlock(tree, spans, rank), rank);
        },
        word_of_block);
  }
  std::memcpy(order + begin, placed, size_t{size} * sizeof(uint32_t));
}

void PlaceInWord(uint32_t* order, uint32_t begin, uint32_t end, const uint32_t* list_index,
                 uint32_t front, uint32_t* room) {
  const uint32_t size = end - begin;
  uint64_t live = size == 64 ? ~uint64_t{0} : (uint64_t{1} << size) - 1;
  for (uint32_t i = end; i-- > begin;) {
    const uint32_t slot = SelectInWord(live, RunningCounts(live), list_index[i]);
    live &= ~(uint64_t{1} << slot);
    const uint32_t from_front = slot >= front ? slot - front : slot + size - front;
    room[size - 1 - from_front] = order[i];
  }
  std::memcpy(order + begin, room, size_t{size} * sizeof(uint32_t));
}

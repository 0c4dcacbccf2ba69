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
// bits, live or taken, in blocks of eight 64-bit words with a Fenwick tree over the blocks'
// counts. The slot of a rank is the tree's walk to its block, then the word by one comparison of
// the block's word counts and the bit in the word, none of them a branch on the counts: k log k for the group, where shifting the
// list would cost k^2 / 2 moves.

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
// bytes' running counts (the sum of bit fields that a count of the word's bits makes on its
// way), then a table. REQUIRES: rank < the word's set bits.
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

// The slots of a block: eight 64-bit words, with the live slots of the words before each one as
// eight 16-bit counts (at most 448 each) in one vector: the word of a rank is one comparison of
// the vector, and taking a slot one subtraction, where counting the words' bits would take a
// sum of bit fields for each word.
constexpr uint32_t kBlockWords = 8;
constexpr uint32_t kBlockSlots = 64 * kBlockWords;
using WordCounts = int16_t __attribute__((vector_size(16)));

// The word of a block in which the live slot of rank stands: the last whose count of live slots
// before it is at most rank. The counts rise word by word, so the lanes at most rank are the
// lowest ones, and their number is read off the comparison's highest set bit.
// REQUIRES: rank < the block's live slots.
uint32_t WordOfRank(WordCounts before, uint32_t rank) {
  using Halves = uint64_t __attribute__((vector_size(16)));
  const WordCounts splat = WordCounts{} + static_cast<int16_t>(rank);
  const auto at_most = std::bit_cast<Halves>(before <= splat);  // 16 bits a true lane
  const uint32_t lanes = static_cast<uint32_t>(std::bit_width(at_most[0]) +
                                               std::bit_width(at_most[1])) / 16;
  return lanes - 1;
}

// One slot fewer in word of the block: the counts of the words after it.
void TakeFromWord(WordCounts* before, uint32_t word) {
  const WordCounts splat = WordCounts{} + static_cast<int16_t>(word);
  *before += WordCounts{0, 1, 2, 3, 4, 5, 6, 7} > splat;  // a true comparison is -1
}

}  // namespace

void PlaceByBits(uint32_t* order, uint32_t begin, uint32_t end, const uint32_t* list_index,
                 uint32_t front, std::span<uint32_t> room) {
  const uint32_t size = end - begin;
  const uint32_t blocks = (size + kBlockSlots - 1) / kBlockSlots;
  // The members as placed; the slots' bits, eight words a block; the blocks' word counts; the
  // tree.
  ScratchRoom carve = RoomOf(std::as_writable_bytes(room));
  uint32_t* placed = Take<uint32_t>(&carve, size).data();
  uint64_t* bits = Take<uint64_t>(&carve, size_t{blocks} * kBlockWords).data();
  WordCounts* words_before = Take<WordCounts>(&carve, blocks).data();
  uint32_t* tree = Take<uint32_t>(&carve, size_t{blocks} + 1).data();
  for (uint32_t w = 0; w < blocks * kBlockWords; ++w) {
    const uint32_t live = std::min<uint32_t>(64, w * 64 < size ? size - w * 64 : 0);
    bits[w] = live == 64 ? ~uint64_t{0} : (uint64_t{1} << live) - 1;
  }
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t first = b * kBlockSlots;
    for (uint32_t j = 0; j < kBlockWords; ++j) {
      words_before[b][j] = static_cast<int16_t>(std::min<uint32_t>(64 * j, size - first));
    }
  }
  tree[0] = ~0u;
  for (uint32_t b = 1; b <= blocks; ++b) {
    tree[b] = std::min<uint32_t>(kBlockSlots, size - (b - 1) * kBlockSlots);
  }
  for (uint32_t b = 1; b <= blocks; ++b) {
    const uint32_t up = b + (b & (0u - b));
    if (up <= blocks) tree[up] += tree[b];
  }
  for (uint32_t i = end; i-- > begin;) {
    uint32_t rank = list_index[i];
    const uint32_t block = FenwickTakeFromBlock(tree, blocks, &rank);
    const uint32_t in_block = WordOfRank(words_before[block], rank);
    rank -= static_cast<uint32_t>(words_before[block][in_block]);
    TakeFromWord(&words_before[block], in_block);
    const uint32_t w = block * kBlockWords + in_block;
    const uint32_t bit = SelectInWord(bits[w], rank);
    bits[w] &= ~(uint64_t{1} << bit);
    const uint32_t slot = w * 64 + bit;
    const uint32_t from_front = slot >= front ? slot - front : slot + size - front;
    placed[size - 1 - from_front] = order[i];
  }
  std::memcpy(order + begin, placed, size_t{size} * sizeof(uint32_t));
}

// The kernels of the scans that read text many bytes at a time, in their plain form: portable
// C++, the form that every architecture but x86-64 runs, that VERMOLA_ISA=scalar forces (see
// text/isa.h), and that the other forms are held to by the tests. scan_sse2.h, scan_ssse3.h,
// scan_avx2.h and scan_avx512.h give the same kernels for those instruction sets; each form
// lives in a namespace of its own (scan::plain, scan::sse2, ...), and its callers pick one by
// ActiveIsa().
//
// The kernels:
// - MarksOf16 and ScanFor: which of 16 bytes are any of four given ones, and the first such
//   byte from a place on (the usual reading of CSV, cli/csv/csv.cc);
// - PutPrefix32: the first bytes of a text and zeros after them, 32 bytes in all (a record's
//   text field put whole, cli/csv/csv_records.cc);
// - RowBlock: a block of a row of delimited text, as a CSV row read at once takes it
//   (cli/csv/csv_at_once.cc): the bytes that are LF, '"', the delimiter and CR, and its text, the
//   bytes up to its first LF, converted from UTF-8 to CP866 when that text is ASCII, the letters
//   of the Russian alphabet (U+0401, U+0410 to U+044F, U+0451) and "№" (U+2116) alone; any
//   other text is the caller's to read another way. The conversion says which bytes begin a
//   character, so that a scan can tell where in the CP866 each mark it finds went;
// - PairMarks64 and PairMarksOf: the places of 64 bytes, or of many times 64, where a byte of
//   one set is followed by a byte of another: the first two bytes of a text sought in any of
//   their cases (data/record/text_search.cc, find's search of the records' texts).
#ifndef VERMOLA_TEXT_SCAN_H_
#define VERMOLA_TEXT_SCAN_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace scan {

// The marks of a block of a row, one bit a byte, the first byte lowest. Its text is its bytes up
// to its first LF, that one included, or all of them when it has none.
template <class Mask>
struct RowMarks {
  Mask lf = 0;
  Mask in_text = 0;
  Mask quotes = 0;  // in the text, as the three below
  Mask delimiters = 0;
  Mask crs = 0;
};

// Where the conversion of a row's blocks stands: the bytes of the last block that begin a
// character; the continuation bytes of its last character that fall into the next block, as
// their low bits (0 for the first block).
template <class Mask>
struct RussianState {
  Mask starts = 0;
  uint32_t carry = 0;
};

namespace internal {

inline constexpr uint64_t kOnes = 0x0101010101010101;
inline constexpr uint64_t kHighs = 0x8080808080808080;

// The eight bytes at p as one word, the first lowest.
inline uint64_t Word(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof(w));
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) w = __builtin_bswap64(w);
  return w;
}

// The high bit of each byte of w that is 0, and no other bit.
inline uint64_t ZeroBytes(uint64_t w) { return ~(((w & ~kHighs) + ~kHighs) | w) & kHighs; }

// The high bits of the bytes of h packed into the low 8 bits, the first byte lowest.
// REQUIRES: h has no other bits.
inline uint64_t PackHighs(uint64_t h) { return (h >> 7) * 0x0102040810204080 >> 56; }

// The CP866 of each Russian letter by its two bytes b c, at (b & 1) << 8 | c where b is D0 or
// D1: А..п are D0 90..BF and Ё D0 81, р..я D1 80..8F and ё D1 91 (80..AF, F0, E0..EF, F1); 0
// where b c is none.
inline constexpr auto kLetterOf = [] {
  std::array<uint8_t, 512> letters{};
  for (unsigned c = 0x90; c <= 0xBF; ++c) letters[c] = static_cast<uint8_t>(c - 0x10);
  letters[0x81] = 0xF0;
  for (unsigned c = 0x80; c <= 0x8F; ++c) letters[0x100 | c] = static_cast<uint8_t>(c + 0x60);
  letters[0x100 | 0x91] = 0xF1;
  return letters;
}();

// For each set of 8 bytes to keep, one bit each: the byte masks by which three shifts, by 1, 2
// and 4 bytes, move those bytes down to the start of their word. Each shift moves the bytes
// whose distance from their place has that bit, from below, so that none lands on another.
struct PackMoves {
  uint64_t move[3];
};
consteval std::array<PackMoves, 256> MakePackMoves() {
  std::array<PackMoves, 256> moves{};
  for (unsigned set = 0; set < 256; ++set) {
    unsigned at[8] = {}, distance[8] = {}, kept = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((set >> i & 1) == 0) continue;
      at[kept] = i;
      distance[kept] = i - kept;
      ++kept;
    }
    for (unsigned j = 0; j < 3; ++j) {
      for (unsigned k = 0; k < kept; ++k) {
        if ((distance[k] >> j & 1) == 0) continue;
        at[k] -= 1u << j;
        moves[set].move[j] |= uint64_t{0xFF} << (8 * at[k]);
      }
    }
  }
  return moves;
}
inline constexpr std::array<PackMoves, 256> kPackMoves = MakePackMoves();

// The bytes of word that set names (one bit each, the first byte lowest), packed at its start.
inline uint64_t Pack8(uint64_t word, unsigned set) {
  const PackMoves& m = kPackMoves[set];
  word ^= (word ^ (word >> 8)) & m.move[0];
  word ^= (word ^ (word >> 16)) & m.move[1];
  word ^= (word ^ (word >> 32)) & m.move[2];
  return word;
}

// The number of bits of each set of 8.
inline constexpr std::array<uint8_t, 256> kCountOf = [] {
  std::array<uint8_t, 256> counts{};
  for (unsigned set = 0; set < 256; ++set) {
    for (unsigned i = 0; i < 8; ++i) counts[set] += set >> i & 1;
  }
  return counts;
}();

// Puts word's eight bytes at p, the first lowest, as Word reads them.
inline void PutWord(uint64_t w, uint8_t* p) {
  if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) w = __builtin_bswap64(w);
  std::memcpy(p, &w, sizeof(w));
}

// The bytes of w that are a, b, c or d, one bit each.
inline uint64_t IsAny8(uint64_t w, char a, char b, char c, char d) {
  const auto Is = [w](char x) { return ZeroBytes(w ^ (kOnes * static_cast<uint8_t>(x))); };
  return PackHighs(Is(a) | Is(b) | Is(c) | Is(d));
}

}  // namespace internal

// The bytes a pair of places is sought among: first for a place, second for the place distance
// bytes after it (1 to 32); four bytes each, a set of fewer given by repeating one of them. With
// four false, each set's last two bytes repeat its first two, and a kernel may look at those
// alone.
struct PairSets {
  uint8_t first[4];
  uint8_t second[4];
  unsigned distance = 1;
  bool four = true;
};

namespace plain {

// The places among the 64 bytes at p whose byte is one of sets.first and whose byte
// sets.distance after it is one of sets.second, one bit each, the first lowest. REQUIRES: the
// 64 + sets.distance bytes at p may be read.
inline uint64_t PairMarks64(const uint8_t* p, const PairSets& sets) {
  using internal::kOnes;
  using internal::ZeroBytes;
  const auto AnyOf = [](uint64_t w, const uint8_t(&set)[4]) {
    return ZeroBytes(w ^ (kOnes * set[0])) | ZeroBytes(w ^ (kOnes * set[1])) |
           ZeroBytes(w ^ (kOnes * set[2])) | ZeroBytes(w ^ (kOnes * set[3]));
  };
  uint64_t marks = 0;
  for (unsigned k = 0; k < 8; ++k) {
    const uint64_t here = AnyOf(internal::Word(p + size_t{8} * k), sets.first);
    if (here == 0) continue;
    const uint64_t next = AnyOf(internal::Word(p + size_t{8} * k + sets.distance), sets.second);
    marks |= internal::PackHighs(here & next) << (8 * k);
  }
  return marks;
}

// PairMarks64 of each of windows pieces of 64 bytes from p on, into marks[0..windows).
// REQUIRES: the 64 * windows + sets.distance bytes at p may be read.
inline void PairMarksOf(const uint8_t* p, size_t windows, const PairSets& sets, uint64_t* marks) {
  for (size_t w = 0; w < windows; ++w) marks[w] = PairMarks64(p + 64 * w, sets);
}

// The bytes of p[0..16) that are a, b, c or d, one bit each, the first byte lowest.
inline uint32_t MarksOf16(const char* p, char a, char b, char c, char d) {
  const auto* const q = reinterpret_cast<const uint8_t*>(p);
  using internal::IsAny8;
  return static_cast<uint32_t>(IsAny8(internal::Word(q), a, b, c, d) |
                               IsAny8(internal::Word(q + 8), a, b, c, d) << 8);
}

// The offset of the first byte from p + i on that is a, b, c or d. REQUIRES: one of them stands
// at or after p + i, and the 16 bytes from there on may be read.
inline size_t ScanFor(const char* p, size_t i, char a, char b, char c, char d) {
  for (;; i += 16) {
    const uint32_t bits = MarksOf16(p + i, a, b, c, d);
    if (bits != 0) return i + static_cast<size_t>(__builtin_ctz(bits));
  }
}

// Puts the first length bytes at text (length at most 32), and zeros after them, 32 bytes in
// all, at to. REQUIRES: the 32 bytes at text may be read (whatever those past length are).
inline void PutPrefix32(const char* text, size_t length, uint8_t* to) {
  // From kFirstOf + 32 - n on, 32 bytes of which the first n are all ones and the rest zeros.
  static constexpr auto kFirstOf = [] {
    std::array<uint8_t, 64> first{};
    for (unsigned i = 0; i < 32; ++i) first[i] = 0xFF;
    return first;
  }();
  // Four words and'ed with their masks: no call, and no branch on the length.
  for (unsigned k = 0; k < 4; ++k) {
    uint64_t word, mask;
    std::memcpy(&word, text + size_t{8} * k, 8);
    std::memcpy(&mask, kFirstOf.data() + 32 - length + size_t{8} * k, 8);
    word &= mask;
    std::memcpy(to + size_t{8} * k, &word, 8);
  }
}

// The bytes of a row block.
inline constexpr size_t kRowBlock = 64;

// Takes the block of kRowBlock bytes at chunk: its marks into *marks, and its text converted to
// CP866 at out, one byte a character (popcount(state->starts) of them), state->carry taken in
// from the block before and given out for the next. False when the text holds any other byte
// than those above, or a character is cut by its end; out then holds nothing of use.
// REQUIRES: the kRowBlock + 2 bytes at chunk may be read (whatever those past the text are);
// out has room for kRowBlock bytes.
inline bool RowBlock(const uint8_t* chunk, char delimiter, char* out, RussianState<uint64_t>* state,
                     RowMarks<uint64_t>* marks) {
  using internal::kHighs;
  using internal::kOnes;
  using internal::PackHighs;
  using internal::ZeroBytes;
  constexpr unsigned kWords = kRowBlock / 8;
  // Eight bytes at a time: those that are any of the four marks (which are few, and are told
  // apart one by one below), those of 80..FF, and those of 80..BF, which continue a character.
  // Up to the word of the first LF, where the text ends.
  uint64_t special = 0, high = 0, continuing = 0;
  unsigned words = 0;
  while (words < kWords) {
    const uint64_t x = internal::Word(chunk + size_t{8} * words);
    const unsigned at = 8 * words++;
    const uint64_t lfs = ZeroBytes(x ^ (kOnes * '\n'));
    special |= PackHighs(lfs | ZeroBytes(x ^ (kOnes * '"')) |
                         ZeroBytes(x ^ (kOnes * static_cast<uint8_t>(delimiter))) |
                         ZeroBytes(x ^ (kOnes * '\r')))
               << at;
    high |= PackHighs(x & kHighs) << at;
    continuing |= PackHighs(x & ~(x << 1) & kHighs) << at;
    if (lfs != 0) break;
  }
  uint64_t lf = 0, quotes = 0, delimiters = 0, crs = 0;
  for (uint64_t bits = special; bits != 0; bits &= bits - 1) {
    const unsigned p = static_cast<unsigned>(__builtin_ctzll(bits));
    const uint64_t bit = uint64_t{1} << p;
    const char c = static_cast<char>(chunk[p]);
    if (c == '\n') {
      lf = bit;
      break;
    }
    quotes |= c == '"' ? bit : 0;
    delimiters |= c == delimiter ? bit : 0;
    crs |= c == '\r' ? bit : 0;
  }
  const uint64_t in_text = lf == 0 ? ~uint64_t{0} : (lf ^ (lf - 1));
  marks->lf = lf;
  marks->in_text = in_text;
  marks->quotes = quotes;
  marks->delimiters = delimiters;
  marks->crs = crs;
  const uint64_t carried = state->carry;
  if ((high & in_text) == 0 && carried == 0) {
    std::memcpy(out, chunk, kRowBlock);
    state->starts = in_text;
    return true;
  }
  // Every byte that continues no character begins one; each of those of 80..FF must begin a
  // Russian letter (its CP866 put in its place) or "№".
  const uint64_t starts = in_text & ~continuing;
  uint8_t bytes[kRowBlock];
  std::memcpy(bytes, chunk, kRowBlock);
  uint64_t three = 0;
  for (uint64_t bits = starts & high; bits != 0; bits &= bits - 1) {
    const unsigned p = static_cast<unsigned>(__builtin_ctzll(bits));
    const unsigned b = chunk[p];
    const uint8_t letter = internal::kLetterOf[(b & 1) << 8 | chunk[p + 1]];
    if ((static_cast<unsigned>((b & 0xFE) != 0xD0) | static_cast<unsigned>(letter == 0)) != 0) {
      if (b != 0xE2 || chunk[p + 1] != 0x84 || chunk[p + 2] != 0x96) return false;
      three |= uint64_t{1} << p;
      bytes[p] = 0xFC;  // №
      continue;
    }
    bytes[p] = letter;
  }
  // The checks of the vector forms (scan_avx512.h's RussianBlock64): each continuation byte one
  // that a character before it calls for, and none called for past the text.
  const uint64_t two = starts & high & ~three;
  const uint64_t called = two << 1 | three << 1 | three << 2 | carried;
  if ((called & in_text) != (continuing & in_text) || (called & ~in_text) != 0) return false;
  state->carry =
      static_cast<uint32_t>((two | three) >> 63 | (three >> 62 & 1) | (three >> 63) << 1);
  state->starts = starts;
  char* at = out;
  for (unsigned w = 0; w < words; ++w) {
    const auto set = static_cast<unsigned>(starts >> (8 * w) & 0xFF);
    internal::PutWord(internal::Pack8(internal::Word(bytes + size_t{8} * w), set),
                      reinterpret_cast<uint8_t*>(at));
    at += internal::kCountOf[set];
  }
  return true;
}

}  // namespace plain

}  // namespace scan

#endif  // VERMOLA_TEXT_SCAN_H_

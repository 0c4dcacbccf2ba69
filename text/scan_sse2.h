// The kernels of text/scan.h with SSE2, 16 bytes to a vector. SSE2 is part of every x86-64
// processor, so these need no target attribute; they are also the part of the SSSE3 forms
// (text/scan_ssse3.h) that SSSE3 does not change. Only for x86-64.
#ifndef VERMOLA_TEXT_SCAN_SSE2_H_
#define VERMOLA_TEXT_SCAN_SSE2_H_

#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/scan.h"

namespace scan::sse2 {

inline uint32_t MarksOf16(const char* p, char a, char b, char c, char d) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(a)), _mm_cmpeq_epi8(x, _mm_set1_epi8(b))),
      _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(c)), _mm_cmpeq_epi8(x, _mm_set1_epi8(d))));
  return static_cast<uint32_t>(_mm_movemask_epi8(hit));
}

inline size_t ScanFor(const char* p, size_t i, char a, char b, char c, char d) {
  for (;; i += 16) {
    const uint32_t bits = MarksOf16(p + i, a, b, c, d);
    if (bits != 0) return i + static_cast<size_t>(__builtin_ctz(bits));
  }
}

// As scan::plain::PutPrefix32: the two halves and'ed with their masks, with no branch or call.
inline void PutPrefix32(const char* text, size_t length, uint8_t* to) {
  // From kFirstOf + 16 - n on, 16 bytes of which the first n are all ones, the rest zeros.
  alignas(16) static constexpr uint8_t kFirstOf[48] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0xFF, 0xFF};
  const size_t second = length > 16 ? length - 16 : 0;
  const size_t first = length - second;
  const auto Load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_and_si128(Load(text), Load(kFirstOf + 16 - first)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16),
                   _mm_and_si128(Load(text + 16), Load(kFirstOf + 16 - second)));
}

// The bytes of x that are any of set (its first two alone unless kFour), as a vector of bytes
// all ones or zeros.
template <bool kFour>
inline __m128i AnyOf16(__m128i x, const uint8_t (&set)[4]) {
  const __m128i a = _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(set[0])));
  const __m128i b = _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(set[1])));
  if constexpr (!kFour) return _mm_or_si128(a, b);
  const __m128i c = _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(set[2])));
  const __m128i d = _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(set[3])));
  return _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
}

template <bool kFour>
inline uint64_t PairMarksBy(const uint8_t* p, const PairSets& sets) {
  uint64_t marks = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + size_t{16} * k));
    const __m128i next =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + size_t{16} * k + sets.distance));
    const __m128i both =
        _mm_and_si128(AnyOf16<kFour>(here, sets.first), AnyOf16<kFour>(next, sets.second));
    marks |= uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(both))} << (16 * k);
  }
  return marks;
}

// As scan::plain::PairMarks64, 16 bytes at a time.
inline uint64_t PairMarks64(const uint8_t* p, const PairSets& sets) {
  return sets.four ? PairMarksBy<true>(p, sets) : PairMarksBy<false>(p, sets);
}

inline void PairMarksOf(const uint8_t* p, size_t windows, const PairSets& sets, uint64_t* marks) {
  if (sets.four) {
    for (size_t w = 0; w < windows; ++w) marks[w] = PairMarksBy<true>(p + 64 * w, sets);
  } else {
    for (size_t w = 0; w < windows; ++w) marks[w] = PairMarksBy<false>(p + 64 * w, sets);
  }
}

inline constexpr size_t kRowBlock = 64;

namespace internal {

inline uint32_t Mask(__m128i m) { return static_cast<uint32_t>(_mm_movemask_epi8(m)); }

inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

using scan::internal::kCountOf;

// One piece of 16 bytes of a row block, looked at whole.
struct Piece {
  uint32_t lf, quotes, delimiters, crs;  // the marks, in and past the text
  uint32_t high;                         // bytes 80..FF
  uint32_t continuing;                   // 80..BF
  uint32_t two;                          // D0 and D1, which begin a Russian letter
  uint32_t three;                        // E2 followed by 84 96: "№"
  uint32_t letters;                      // D0 and D1 whose next byte makes a Russian letter of them
  __m128i bytes;                         // the CP866 of each character at its first byte
};

inline Piece LookAt(const uint8_t* p, char delimiter) {
  const __m128i x = Load(p);
  const __m128i next = Load(p + 1);
  const __m128i after_next = Load(p + 2);
  Piece piece;
  piece.lf = Mask(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')));
  piece.quotes = Mask(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')));
  piece.delimiters = Mask(_mm_cmpeq_epi8(x, _mm_set1_epi8(delimiter)));
  piece.crs = Mask(_mm_cmpeq_epi8(x, _mm_set1_epi8('\r')));
  piece.high = Mask(x);
  // As signed bytes: 80..BF continue a character.
  piece.continuing = Mask(_mm_cmplt_epi8(x, _mm_set1_epi8(-64)));
  const __m128i d0 = _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xD0)));
  const __m128i d1 = _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xD1)));
  const __m128i letters = _mm_or_si128(d0, d1);
  piece.two = Mask(letters);
  const __m128i numero = _mm_and_si128(
      _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xE2))),
      _mm_and_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(0x84))),
                    _mm_cmpeq_epi8(after_next, _mm_set1_epi8(static_cast<char>(0x96)))));
  piece.three = Mask(numero);
  // А..п are D0 90..BF, Ё D0 81; р..я D1 80..8F, ё D1 91 (the continuation bytes, signed).
  const __m128i yo = _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(0x81)));
  const __m128i upper = _mm_and_si128(
      d0, _mm_or_si128(_mm_cmpgt_epi8(next, _mm_set1_epi8(static_cast<char>(0x8F))), yo));
  const __m128i lower =
      _mm_and_si128(d1, _mm_or_si128(_mm_cmplt_epi8(next, _mm_set1_epi8(static_cast<char>(0x90))),
                                     _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(0x91)))));
  piece.letters = Mask(_mm_or_si128(upper, lower));
  // А..п 80..AF, Ё F0; р..я E0..EF, ё F1: the second byte and 0x6F, 0x60 or -0x10; № FC.
  const __m128i add =
      _mm_or_si128(_mm_and_si128(d1, _mm_set1_epi8(0x60)),
                   _mm_and_si128(d0, _mm_or_si128(_mm_and_si128(yo, _mm_set1_epi8(0x6F)),
                                                  _mm_andnot_si128(yo, _mm_set1_epi8(-0x10)))));
  const __m128i converted =
      _mm_or_si128(_mm_and_si128(letters, _mm_add_epi8(next, add)), _mm_andnot_si128(letters, x));
  piece.bytes = _mm_or_si128(_mm_and_si128(numero, _mm_set1_epi8(static_cast<char>(0xFC))),
                             _mm_andnot_si128(numero, converted));
  return piece;
}

// What ConvertBlock found.
enum class Block : uint8_t { kAscii, kConverted, kRefused };

// The row block at chunk looked at as RowBlock takes it, but with its characters' CP866 left at
// their first bytes in bytes[0..*pieces), a piece of 16 each up to the one where the text ends,
// for the caller to pack: kConverted, with state->starts saying which; kAscii when the text is
// ASCII alone (and nothing carried in), which is then its own CP866; kRefused where RowBlock
// gives false.
inline Block ConvertBlock(const uint8_t* chunk, char delimiter, RussianState<uint64_t>* state,
                          RowMarks<uint64_t>* marks, __m128i bytes[4], unsigned* pieces) {
  uint64_t lf = 0, quotes = 0, delimiters = 0, crs = 0, high = 0;
  uint64_t continuing = 0, two = 0, three = 0, letters = 0;
  unsigned k = 0;
  while (k < 4) {
    const Piece piece = LookAt(chunk + size_t{16} * k, delimiter);
    const unsigned at = 16 * k;
    lf |= uint64_t{piece.lf} << at;
    quotes |= uint64_t{piece.quotes} << at;
    delimiters |= uint64_t{piece.delimiters} << at;
    crs |= uint64_t{piece.crs} << at;
    high |= uint64_t{piece.high} << at;
    continuing |= uint64_t{piece.continuing} << at;
    two |= uint64_t{piece.two} << at;
    three |= uint64_t{piece.three} << at;
    letters |= uint64_t{piece.letters} << at;
    bytes[k++] = piece.bytes;
    if (piece.lf != 0) break;
  }
  *pieces = k;
  const uint64_t in_text = lf == 0 ? ~uint64_t{0} : (lf ^ (lf - 1));
  marks->lf = lf;
  marks->in_text = in_text;
  marks->quotes = quotes & in_text;
  marks->delimiters = delimiters & in_text;
  marks->crs = crs & in_text;
  const uint64_t carried = state->carry;
  if ((high & in_text) == 0 && carried == 0) {
    state->starts = in_text;
    return Block::kAscii;
  }
  // The checks of scan_avx512.h's RussianBlock64, on the same masks.
  continuing &= in_text;
  two &= in_text;
  three &= in_text;
  const uint64_t called = two << 1 | three << 1 | three << 2 | carried;
  const uint64_t starts = (~high & in_text) | two | three;
  if ((starts | continuing) != in_text || (called & in_text) != continuing ||
      (called & ~in_text) != 0 || (letters & two) != two) {
    return Block::kRefused;
  }
  state->carry =
      static_cast<uint32_t>((two | three) >> 63 | (three >> 62 & 1) | (three >> 63) << 1);
  state->starts = starts;
  return Block::kConverted;
}

// Packs the bytes of a piece that set names (one bit each, the first byte lowest) at out;
// returns the end of them. Both halves take scan.h's three shifts at once, each its own moves.
// REQUIRES: out has room for 16 bytes.
inline char* PackPiece(__m128i bytes, unsigned set, char* out) {
  const scan::internal::PackMoves& low = scan::internal::kPackMoves[set & 0xFF];
  const scan::internal::PackMoves& high = scan::internal::kPackMoves[set >> 8];
  const auto Moves = [&](int j) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&low.move[j])),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&high.move[j])));
  };
  bytes =
      _mm_xor_si128(bytes, _mm_and_si128(_mm_xor_si128(bytes, _mm_srli_epi64(bytes, 8)), Moves(0)));
  bytes = _mm_xor_si128(bytes,
                        _mm_and_si128(_mm_xor_si128(bytes, _mm_srli_epi64(bytes, 16)), Moves(1)));
  bytes = _mm_xor_si128(bytes,
                        _mm_and_si128(_mm_xor_si128(bytes, _mm_srli_epi64(bytes, 32)), Moves(2)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
  out += kCountOf[set & 0xFF];
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpackhi_epi64(bytes, bytes));
  return out + kCountOf[set >> 8];
}

}  // namespace internal

// As scan::plain::RowBlock.
inline bool RowBlock(const uint8_t* chunk, char delimiter, char* out, RussianState<uint64_t>* state,
                     RowMarks<uint64_t>* marks) {
  __m128i bytes[4];
  unsigned pieces = 0;
  switch (internal::ConvertBlock(chunk, delimiter, state, marks, bytes, &pieces)) {
    case internal::Block::kRefused:
      return false;
    case internal::Block::kAscii:
      for (unsigned k = 0; k < 4; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t{16} * k),
                         internal::Load(chunk + size_t{16} * k));
      }
      return true;
    case internal::Block::kConverted:
      break;
  }
  for (unsigned k = 0; k < pieces; ++k) {
    out = internal::PackPiece(bytes[k], static_cast<unsigned>(state->starts >> (16 * k)) & 0xFFFF,
                              out);
  }
  return true;
}

}  // namespace scan::sse2

#endif  // defined(__x86_64__)

#endif  // VERMOLA_TEXT_SCAN_SSE2_H_

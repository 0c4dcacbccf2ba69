// The kernels of text/scan.h with AVX2, 32 bytes to a vector, and the block of 32 bytes of
// cp866::FromUtf8Whole (RussianBlock32: the rows' conversion without their marks). Each function
// is compiled for AVX2 and POPCNT by its target attribute; a caller compiled for them too calls
// them where ActiveIsa() is kAvx2 or better. Only for x86-64.
#ifndef VERMOLA_TEXT_SCAN_AVX2_H_
#define VERMOLA_TEXT_SCAN_AVX2_H_

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "text/scan.h"
#include "text/scan_ssse3.h"

namespace scan::avx2 {

namespace internal {

[[gnu::target("avx2"), gnu::always_inline]] inline uint32_t Mask32(__m256i m) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(m));
}

// The bytes of x that are c.
[[gnu::target("avx2"), gnu::always_inline]] inline uint32_t Is32(__m256i x, char c) {
  return Mask32(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(c)));
}

}  // namespace internal

// Converts the bytes of the 32 at chunk that in_text names (the bits of its first n bytes, the
// first lowest), which must be ASCII, the Russian letters and "№" alone, to CP866 at out, one
// byte a character: writes popcount(block->starts) bytes there and returns true, block->carry
// taken in from the block before (0 for the first) and given out for the next. False when any
// byte of in_text is something else, or a character is cut at its end; out then holds nothing
// of use. REQUIRES: the 34 bytes at chunk may be read (whatever those past the text are); out has
// room for 32 bytes.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline bool RussianBlock32(
    const uint8_t* chunk, uint32_t in_text, char* out, RussianState<uint32_t>* block) {
  using internal::Mask32;
  using ssse3::internal::kPlacesOf;
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 1));
  const uint32_t ascii = ~Mask32(x) & in_text;
  const uint64_t carried = block->carry;
  if (ascii == in_text && carried == 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
    block->starts = in_text;
    return true;
  }
  // As signed bytes: 80..BF continue a character.
  const uint32_t continuing = Mask32(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), x)) & in_text;
  const __m256i d0 = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xD0)));
  const __m256i d1 = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xD1)));
  // № is E2 84 96.
  const __m256i after_next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 2));
  const __m256i numero = _mm256_and_si256(
      _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(0xE2))),
      _mm256_and_si256(_mm256_cmpeq_epi8(next, _mm256_set1_epi8(static_cast<char>(0x84))),
                       _mm256_cmpeq_epi8(after_next, _mm256_set1_epi8(static_cast<char>(0x96)))));
  const uint32_t two = Mask32(_mm256_or_si256(d0, d1)) & in_text;
  const uint32_t three = Mask32(numero) & in_text;
  const uint64_t called =
      (uint64_t{two} << 1) | (uint64_t{three} << 1) | (uint64_t{three} << 2) | carried;
  // А..п are D0 90..BF, Ё D0 81; р..я D1 80..8F, ё D1 91 (the continuation bytes, signed).
  const __m256i yo = _mm256_cmpeq_epi8(next, _mm256_set1_epi8(static_cast<char>(0x81)));
  const __m256i upper = _mm256_and_si256(
      d0, _mm256_or_si256(_mm256_cmpgt_epi8(next, _mm256_set1_epi8(static_cast<char>(0x8F))), yo));
  const __m256i lower = _mm256_and_si256(
      d1, _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0x90)), next),
                          _mm256_cmpeq_epi8(next, _mm256_set1_epi8(static_cast<char>(0x91)))));
  // Each byte a character of its own, the first of one, or a continuation that one calls for
  // (and none called for past the text, unless it goes on into the next block).
  const uint32_t starts = ascii | two | three;
  const uint64_t past = in_text == ~0u ? 0 : ~uint64_t{in_text};
  if ((starts | continuing) != in_text || (static_cast<uint32_t>(called) & in_text) != continuing ||
      (called & past & 0xFFFFFFFF) != 0 ||
      (Mask32(_mm256_or_si256(upper, lower)) & in_text) != two) {
    return false;
  }
  block->carry = static_cast<uint32_t>(called >> 32);
  block->starts = starts;
  // А..п 80..AF, Ё F0; р..я E0..EF, ё F1: the second byte and 0x6F, 0x60 or -0x10; № FC.
  const __m256i add = _mm256_or_si256(
      _mm256_and_si256(d1, _mm256_set1_epi8(0x60)),
      _mm256_and_si256(d0, _mm256_or_si256(_mm256_and_si256(yo, _mm256_set1_epi8(0x6F)),
                                           _mm256_andnot_si256(yo, _mm256_set1_epi8(-0x10)))));
  const __m256i letters = _mm256_or_si256(d0, d1);
  const __m256i converted = _mm256_or_si256(_mm256_and_si256(letters, _mm256_add_epi8(next, add)),
                                            _mm256_andnot_si256(letters, x));
  const __m256i bytes =
      _mm256_blendv_epi8(converted, _mm256_set1_epi8(static_cast<char>(0xFC)), numero);
  // The shuffle stays within each half of 16 bytes: the places are counted in each half.
  const unsigned set0 = starts & 0xFF, set1 = starts >> 8 & 0xFF;
  const unsigned set2 = starts >> 16 & 0xFF, set3 = starts >> 24;
  const __m256i places =
      _mm256_set_epi64x(static_cast<int64_t>(kPlacesOf[set3] + 0x0808080808080808),
                        static_cast<int64_t>(kPlacesOf[set2]),
                        static_cast<int64_t>(kPlacesOf[set1] + 0x0808080808080808),
                        static_cast<int64_t>(kPlacesOf[set0]));
  const __m256i packed = _mm256_shuffle_epi8(bytes, places);
  const __m128i low_half = _mm256_castsi256_si128(packed);
  const __m128i high_half = _mm256_extracti128_si256(packed, 1);
  char* at = out;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at), low_half);
  at += __builtin_popcount(set0);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_unpackhi_epi64(low_half, low_half));
  at += __builtin_popcount(set1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at), high_half);
  at += __builtin_popcount(set2);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_unpackhi_epi64(high_half, high_half));
  return true;
}

// The bytes of x that are any of set (its first two alone unless kFour), as a vector of bytes
// all ones or zeros.
template <bool kFour>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i AnyOf32(__m256i x,
                                                                   const uint8_t (&set)[4]) {
  const __m256i a = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(set[0])));
  const __m256i b = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(set[1])));
  if constexpr (!kFour) return _mm256_or_si256(a, b);
  const __m256i c = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(set[2])));
  const __m256i d = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(set[3])));
  return _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
}

template <bool kFour>
[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t PairMarksBy(const uint8_t* p,
                                                                        const PairSets& sets) {
  uint64_t marks = 0;
  for (unsigned k = 0; k < 2; ++k) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + size_t{32} * k));
    const __m256i next =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + size_t{32} * k + sets.distance));
    const __m256i both =
        _mm256_and_si256(AnyOf32<kFour>(here, sets.first), AnyOf32<kFour>(next, sets.second));
    marks |= uint64_t{internal::Mask32(both)} << (32 * k);
  }
  return marks;
}

// As scan::plain::PairMarks64, 32 bytes at a time.
[[gnu::target("avx2"), gnu::always_inline]] inline uint64_t PairMarks64(const uint8_t* p,
                                                                        const PairSets& sets) {
  return sets.four ? PairMarksBy<true>(p, sets) : PairMarksBy<false>(p, sets);
}

[[gnu::target("avx2")]] inline void PairMarksOf(const uint8_t* p, size_t windows,
                                                const PairSets& sets, uint64_t* marks) {
  if (sets.four) {
    for (size_t w = 0; w < windows; ++w) marks[w] = PairMarksBy<true>(p + 64 * w, sets);
  } else {
    for (size_t w = 0; w < windows; ++w) marks[w] = PairMarksBy<false>(p + 64 * w, sets);
  }
}

inline constexpr size_t kRowBlock = 32;

// As scan::plain::RowBlock, 32 bytes a block.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline bool RowBlock(
    const uint8_t* chunk, char delimiter, char* out, RussianState<uint32_t>* state,
    RowMarks<uint32_t>* marks) {
  using internal::Is32;
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
  marks->lf = Is32(x, '\n');
  marks->in_text = marks->lf == 0 ? ~0u : (marks->lf & (0u - marks->lf)) * 2 - 1;
  if (!RussianBlock32(chunk, marks->in_text, out, state)) return false;
  marks->quotes = Is32(x, '"') & marks->in_text;
  marks->delimiters = Is32(x, delimiter) & marks->in_text;
  marks->crs = Is32(x, '\r') & marks->in_text;
  return true;
}

}  // namespace scan::avx2

#endif  // defined(__x86_64__)

#endif  // VERMOLA_TEXT_SCAN_AVX2_H_

// The kernels of text/scan.h with AVX-512 (its foundation, byte and second bit-manipulation
// sets), 64 bytes to a vector: the characters' bytes packed by one compress. Each function is
// compiled for those sets and POPCNT by its target attribute; a caller compiled for them too
// calls them where ActiveIsa() is kAvx512. Only for x86-64.
#ifndef VERMOLA_TEXT_SCAN_AVX512_H_
#define VERMOLA_TEXT_SCAN_AVX512_H_

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "text/scan.h"

namespace scan::avx512 {

namespace internal {

// The bytes of v that are c, one bit each.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline uint64_t Is64(__m512i v, int c) {
  return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(c)));
}

}  // namespace internal

// scan::avx2::RussianBlock32 for 64 bytes at a time with AVX-512 (its byte and bit-manipulation
// sets): the characters' bytes packed by one compress. REQUIRES: the 66 bytes at chunk may be read;
// out has room for 64 bytes.
[[gnu::target("avx512f,avx512bw,avx512vbmi2,popcnt"), gnu::always_inline]] inline bool
RussianBlock64(const uint8_t* chunk, uint64_t in_text, char* out, RussianState<uint64_t>* block) {
  using internal::Is64;
  const __m512i x = _mm512_loadu_si512(chunk);
  const uint64_t ascii = ~_mm512_movepi8_mask(x) & in_text;
  const uint64_t carried = block->carry;
  if (ascii == in_text && carried == 0) {
    _mm512_storeu_si512(out, x);
    block->starts = in_text;
    return true;
  }
  const __m512i next = _mm512_loadu_si512(chunk + 1);
  const __m512i after_next = _mm512_loadu_si512(chunk + 2);
  // As signed bytes: 80..BF continue a character.
  const uint64_t continuing = _mm512_cmplt_epi8_mask(x, _mm512_set1_epi8(-64)) & in_text;
  const uint64_t d0 = Is64(x, 0xD0) & in_text;
  const uint64_t d1 = Is64(x, 0xD1) & in_text;
  // № is E2 84 96.
  const uint64_t three = Is64(x, 0xE2) & Is64(next, 0x84) & Is64(after_next, 0x96) & in_text;
  const uint64_t two = d0 | d1;
  const uint64_t called = two << 1 | three << 1 | three << 2 | carried;
  // А..п are D0 90..BF, Ё D0 81; р..я D1 80..8F, ё D1 91 (the continuation bytes, signed).
  const uint64_t yo = Is64(next, 0x81);
  const uint64_t upper =
      d0 & (_mm512_cmpgt_epi8_mask(next, _mm512_set1_epi8(static_cast<char>(0x8F))) | yo);
  const uint64_t lower =
      d1 &
      (_mm512_cmplt_epi8_mask(next, _mm512_set1_epi8(static_cast<char>(0x90))) | Is64(next, 0x91));
  const uint64_t starts = ascii | two | three;
  if ((starts | continuing) != in_text || (called & in_text) != continuing ||
      (called & ~in_text) != 0 || (upper | lower) != two) {
    return false;
  }
  // What the last characters call for past the block: their bytes 64 and 65.
  block->carry =
      static_cast<uint32_t>((two | three) >> 63 | (three >> 62 & 1) | (three >> 63) << 1);
  block->starts = starts;
  // А..п 80..AF, Ё F0; р..я E0..EF, ё F1: the second byte and 0x6F, 0x60 or -0x10; № FC.
  __m512i bytes = _mm512_mask_add_epi8(x, d1, next, _mm512_set1_epi8(0x60));
  bytes = _mm512_mask_add_epi8(bytes, d0 & yo, next, _mm512_set1_epi8(0x6F));
  bytes = _mm512_mask_add_epi8(bytes, d0 & ~yo, next, _mm512_set1_epi8(-0x10));
  bytes = _mm512_mask_mov_epi8(bytes, three, _mm512_set1_epi8(static_cast<char>(0xFC)));
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(starts, bytes));
  return true;
}

inline constexpr size_t kRowBlock = 64;

// As scan::plain::RowBlock.
[[gnu::target("avx512f,avx512bw,avx512vbmi2,popcnt"), gnu::always_inline]] inline bool RowBlock(
    const uint8_t* chunk, char delimiter, char* out, RussianState<uint64_t>* state,
    RowMarks<uint64_t>* marks) {
  using internal::Is64;
  const __m512i x = _mm512_loadu_si512(chunk);
  marks->lf = Is64(x, '\n');
  marks->in_text = marks->lf == 0 ? ~uint64_t{0} : (marks->lf & (0 - marks->lf)) * 2 - 1;
  if (!RussianBlock64(chunk, marks->in_text, out, state)) return false;
  marks->quotes = Is64(x, '"') & marks->in_text;
  marks->delimiters = Is64(x, static_cast<uint8_t>(delimiter)) & marks->in_text;
  marks->crs = Is64(x, '\r') & marks->in_text;
  return true;
}

// The bytes of x that are any of set (its first two alone unless kFour), one bit each.
template <bool kFour>
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline uint64_t AnyOf64(
    __m512i x, const uint8_t (&set)[4]) {
  using internal::Is64;
  if constexpr (!kFour) return Is64(x, set[0]) | Is64(x, set[1]);
  return Is64(x, set[0]) | Is64(x, set[1]) | Is64(x, set[2]) | Is64(x, set[3]);
}

template <bool kFour>
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline uint64_t PairMarksBy(
    const uint8_t* p, const PairSets& sets) {
  return AnyOf64<kFour>(_mm512_loadu_si512(p), sets.first) &
         AnyOf64<kFour>(_mm512_loadu_si512(p + sets.distance), sets.second);
}

// As scan::plain::PairMarks64, the 64 bytes at once.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline uint64_t PairMarks64(
    const uint8_t* p, const PairSets& sets) {
  return sets.four ? PairMarksBy<true>(p, sets) : PairMarksBy<false>(p, sets);
}

[[gnu::target("avx512f,avx512bw")]] inline void PairMarksOf(const uint8_t* p, size_t windows,
                                                            const PairSets& sets, uint64_t* marks) {
  if (sets.four) {
    for (size_t w = 0; w < windows; ++w) marks[w] = PairMarksBy<true>(p + 64 * w, sets);
  } else {
    for (size_t w = 0; w < windows; ++w) marks[w] = PairMarksBy<false>(p + 64 * w, sets);
  }
}

}  // namespace scan::avx512

#endif  // defined(__x86_64__)

#endif  // VERMOLA_TEXT_SCAN_AVX512_H_

// UTF-8 to CP866 32 bytes a step with AVX2 (64 with AVX-512), for code that converts text as it
// scans it: a step of only ASCII, the letters of the Russian alphabet (U+0401, U+0410 to U+044F,
// U+0451) and "№" (U+2116) becomes its CP866 at once, and says which of its bytes begin a
// character, so that a scan can tell where in the output each ASCII byte it finds went. Other
// steps are the caller's to take some other way (cp866.h converts every character CP866 has).
//
// Only for x86-64; a caller compiled for AVX2 (gnu::target) calls RussianStep32 where
// FastestWholeSteps() is kAvx2, and one compiled for AVX-512 RussianStep64Of where the processor
// has avx512f, avx512bw and avx512vbmi2.
#ifndef VERMOLA_TEXT_CP866_STEPS_H_
#define VERMOLA_TEXT_CP866_STEPS_H_

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace cp866 {

namespace internal {

// For each set of 8 bytes, one bit each: the places of those in it, first to last, one a byte.
consteval std::array<uint64_t, 256> MakePlacesOf() {
  std::array<uint64_t, 256> places{};
  for (unsigned set = 0; set < 256; ++set) {
    int k = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((set >> i & 1) != 0) places[set] |= uint64_t{i} << (8 * k++);
    }
  }
  return places;
}
inline constexpr std::array<uint64_t, 256> kPlacesOf = MakePlacesOf();

[[gnu::target("avx2"), gnu::always_inline]] inline uint32_t Mask32(__m256i m) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(m));
}

// The bytes of v that are c, one bit each.
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline uint64_t Is64(__m512i v, int c) {
  return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(static_cast<char>(c)));
}

}  // namespace internal

// The bytes of a step of 32 that begin a character, one bit each, the first byte lowest; the
// continuation bytes of the step's last character that fall into the next step, as its low bits.
struct RussianStep {
  uint32_t starts = 0;
  uint32_t carry = 0;
};

// Converts the bytes of the step at chunk that in_text names (the bits of its first n bytes, the
// first lowest), which must be ASCII, the Russian letters and "№" alone, to CP866 at out, one
// byte a character: writes popcount(step->starts) bytes there and returns true, step->carry
// taken in from the step before (0 for the first) and given out for the next. False when any
// byte of in_text is something else, or a character is cut at its end; out then holds nothing
// of use. REQUIRES: the 34 bytes at chunk may be read (whatever those past the text are); out has
// room for 32 bytes.
[[gnu::target("avx2,popcnt"), gnu::always_inline]] inline bool RussianStep32(const uint8_t* chunk,
                                                                             uint32_t in_text,
                                                                             char* out,
                                                                             RussianStep* step) {
  using internal::kPlacesOf;
  using internal::Mask32;
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 1));
  const uint32_t ascii = ~Mask32(x) & in_text;
  const uint64_t carried = step->carry;
  if (ascii == in_text && carried == 0) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), x);
    step->starts = in_text;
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
  const uint64_t called = (uint64_t{two} << 1) | (uint64_t{three} << 1) | (uint64_t{three} << 2) |
                          carried;
  // А..п are D0 90..BF, Ё D0 81; р..я D1 80..8F, ё D1 91 (the continuation bytes, signed).
  const __m256i yo = _mm256_cmpeq_epi8(next, _mm256_set1_epi8(static_cast<char>(0x81)));
  const __m256i upper = _mm256_and_si256(
      d0, _mm256_or_si256(_mm256_cmpgt_epi8(next, _mm256_set1_epi8(static_cast<char>(0x8F))), yo));
  const __m256i lower = _mm256_and_si256(
      d1, _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0x90)), next),
                          _mm256_cmpeq_epi8(next, _mm256_set1_epi8(static_cast<char>(0x91)))));
  // Each byte a character of its own, the first of one, or a continuation that one calls for
  // (and none called for past the text, unless it goes on into the next step).
  const uint32_t starts = ascii | two | three;
  const uint64_t past = in_text == ~0u ? 0 : ~uint64_t{in_text};
  if ((starts | continuing) != in_text || (static_cast<uint32_t>(called) & in_text) != continuing ||
      (called & past & 0xFFFFFFFF) != 0 || (Mask32(_mm256_or_si256(upper, lower)) & in_text) != two) {
    return false;
  }
  step->carry = static_cast<uint32_t>(called >> 32);
  step->starts = starts;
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
      _mm256_set_epi64x(static_cast<long long>(kPlacesOf[set3] + 0x0808080808080808),
                        static_cast<long long>(kPlacesOf[set2]),
                        static_cast<long long>(kPlacesOf[set1] + 0x0808080808080808),
                        static_cast<long long>(kPlacesOf[set0]));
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

// What one step of 64 bytes gave, as RussianStep for 32.
struct RussianStep64 {
  uint64_t starts = 0;
  uint32_t carry = 0;
};

// RussianStep32 for 64 bytes at a time with AVX-512 (its byte and bit-manipulation sets): the
// characters' bytes packed by one compress. REQUIRES: the 66 bytes at chunk may be read; out has
// room for 64 bytes.
[[gnu::target("avx512f,avx512bw,avx512vbmi2,popcnt"), gnu::always_inline]] inline bool
RussianStep64Of(const uint8_t* chunk, uint64_t in_text, char* out, RussianStep64* step) {
  const __m512i x = _mm512_loadu_si512(chunk);
  const uint64_t ascii = ~_mm512_movepi8_mask(x) & in_text;
  const uint64_t carried = step->carry;
  if (ascii == in_text && carried == 0) {
    _mm512_storeu_si512(out, x);
    step->starts = in_text;
    return true;
  }
  const __m512i next = _mm512_loadu_si512(chunk + 1);
  const __m512i after_next = _mm512_loadu_si512(chunk + 2);
  using internal::Is64;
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
      d1 & (_mm512_cmplt_epi8_mask(next, _mm512_set1_epi8(static_cast<char>(0x90))) |
            Is64(next, 0x91));
  const uint64_t starts = ascii | two | three;
  if ((starts | continuing) != in_text || (called & in_text) != continuing ||
      (called & ~in_text) != 0 || (upper | lower) != two) {
    return false;
  }
  // What the last characters call for past the step: their bytes 64 and 65.
  step->carry = static_cast<uint32_t>((two | three) >> 63 | (three >> 62 & 1) | (three >> 63) << 1);
  step->starts = starts;
  // А..п 80..AF, Ё F0; р..я E0..EF, ё F1: the second byte and 0x6F, 0x60 or -0x10; № FC.
  __m512i bytes = _mm512_mask_add_epi8(x, d1, next, _mm512_set1_epi8(0x60));
  bytes = _mm512_mask_add_epi8(bytes, d0 & yo, next, _mm512_set1_epi8(0x6F));
  bytes = _mm512_mask_add_epi8(bytes, d0 & ~yo, next, _mm512_set1_epi8(-0x10));
  bytes = _mm512_mask_mov_epi8(bytes, three, _mm512_set1_epi8(static_cast<char>(0xFC)));
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(starts, bytes));
  return true;
}

}  // namespace cp866

#endif  // defined(__x86_64__)

#endif  // VERMOLA_TEXT_CP866_STEPS_H_

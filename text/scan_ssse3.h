// The kernels of text/scan.h with SSSE3: SSE2's (text/scan_sse2.h) with the characters packed by
// its byte shuffle; and the block of 16 bytes of cp866::FromUtf8Whole, which converts every
// character below U+0800 and those of three bytes that CP866 has. Each function is compiled for
// SSSE3 and POPCNT by its target attribute; a caller compiled for them too (a function with the
// same attribute, or a wider one) calls them where ActiveIsa() is kSsse3 or better. Only for
// x86-64.
#ifndef VERMOLA_TEXT_SCAN_SSSE3_H_
#define VERMOLA_TEXT_SCAN_SSSE3_H_

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/cp866_tables.h"
#include "text/scan.h"
#include "text/scan_sse2.h"

namespace scan::ssse3 {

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

// The shuffle that packs the bytes of a piece of 16 that set names (one bit each, the first
// lowest) into each of its halves, the first half's at the start and the second's at byte 8.
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i PackingOf(unsigned set) {
  return _mm_set_epi64x(static_cast<int64_t>(kPlacesOf[set >> 8 & 0xFF] + 0x0808080808080808),
                        static_cast<int64_t>(kPlacesOf[set & 0xFF]));
}

// Puts the two halves of packed, as PackingOf packed them, at out one after the other: the
// first's count bytes, then the second's. Returns the end of them. REQUIRES: out has room for
// 16 bytes.
[[gnu::target("ssse3,popcnt"), gnu::always_inline]] inline char* PutHalves(__m128i packed,
                                                                           unsigned set,
                                                                           char* out) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  out += __builtin_popcount(set & 0xFF);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpackhi_epi64(packed, packed));
  return out + __builtin_popcount(set >> 8 & 0xFF);
}

}  // namespace internal

inline constexpr size_t kRowBlock = 64;

// As scan::plain::RowBlock.
[[gnu::target("ssse3,popcnt"), gnu::always_inline]] inline bool RowBlock(
    const uint8_t* chunk, char delimiter, char* out, RussianState<uint64_t>* state,
    RowMarks<uint64_t>* marks) {
  using sse2::internal::Block;
  __m128i bytes[4];
  unsigned pieces = 0;
  switch (sse2::internal::ConvertBlock(chunk, delimiter, state, marks, bytes, &pieces)) {
    case Block::kRefused:
      return false;
    case Block::kAscii:
      for (unsigned k = 0; k < 4; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t{16} * k),
                         sse2::internal::Load(chunk + size_t{16} * k));
      }
      return true;
    case Block::kConverted:
      break;
  }
  for (unsigned k = 0; k < pieces; ++k) {
    const unsigned set = static_cast<unsigned>(state->starts >> (16 * k)) & 0xFFFF;
    out = internal::PutHalves(_mm_shuffle_epi8(bytes[k], internal::PackingOf(set)), set, out);
  }
  return true;
}

// Where cp866::FromUtf8Whole's blocks stand: the next byte of its output, the continuation bytes
// that a character before the block calls for in it, and the kLacks bit of any character
// converted by kBelow800 that CP866 lacks.
struct Utf8State {
  char* at;
  uint32_t carry = 0;
  uint32_t lacks = 0;
};

namespace internal {
// From kFirstBytes + 16 - n on, 16 bytes of which the first n are all ones and the rest zeros.
alignas(32) inline constexpr uint8_t kFirstBytes[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}  // namespace internal

// Converts one block of n bytes (at most 16, left of them up to the text's end) at chunk as
// cp866::FromUtf8Whole does: a block that holds only ASCII and the letters of the Russian
// alphabet becomes its CP866 at once, the letters by their second byte and the characters'
// places by two shuffles; any other block goes a character at a time. False at a fault.
// REQUIRES: the 16 bytes at chunk + 1 may be read.
[[gnu::target("ssse3,popcnt"), gnu::always_inline]] inline bool Utf8Block16(const uint8_t* chunk,
                                                                            size_t n, size_t left,
                                                                            Utf8State* s) {
  using cp866::internal::Below800;
  using cp866::internal::kBelow800;
  // The bytes past the end of the text made 0, ASCII that calls for nothing.
  const __m128i x = _mm_and_si128(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk)),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(internal::kFirstBytes + 16 - n)));
  const auto high = static_cast<uint32_t>(_mm_movemask_epi8(x));
  if (high == 0 && s->carry == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->at), x);
    s->at += n;
    return true;
  }
  // As signed bytes: 80..BF continue a character, C2..DF begin one of two bytes, E0..EF one
  // of three; C0, C1 and F0..FF begin none that CP866 has.
  const auto Mask = [](__m128i m) { return static_cast<uint32_t>(_mm_movemask_epi8(m)); };
  const uint32_t continuing = Mask(_mm_cmplt_epi8(x, _mm_set1_epi8(-64)));
  const uint32_t two = Mask(
      _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(-63)), _mm_cmplt_epi8(x, _mm_set1_epi8(-32))));
  const uint32_t three = Mask(
      _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(-33)), _mm_cmplt_epi8(x, _mm_set1_epi8(-16))));
  const uint32_t ascii = ~high & 0xFFFF;
  if ((ascii | continuing | two | three) != 0xFFFF) return false;
  // Every continuation byte where a lead byte calls for one, and nowhere else.
  const uint32_t called = (two << 1) | (three << 1) | (three << 2) | s->carry;
  if ((called & 0xFFFF) != continuing) return false;
  s->carry = called >> 16;
  uint32_t starts = (ascii | two | three) & (n == 16 ? 0xFFFF : (1u << n) - 1);
  char* at = s->at;
  if (three == 0) {
    // The byte after each: a letter's second byte (the 16th may be the byte after the text,
    // and then the text is cut).
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 1));
    const __m128i d0 = _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xD0)));
    const __m128i d1 = _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(0xD1)));
    // А..п are D0 90..BF, Ё D0 81; р..я D1 80..8F, ё D1 91 (the continuation bytes, signed).
    const __m128i yo = _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(0x81)));
    const __m128i upper = _mm_and_si128(
        d0, _mm_or_si128(_mm_cmpgt_epi8(next, _mm_set1_epi8(static_cast<char>(0x8F))), yo));
    const __m128i lower = _mm_and_si128(
        d1, _mm_or_si128(_mm_cmplt_epi8(next, _mm_set1_epi8(static_cast<char>(0x90))),
                         _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(0x91)))));
    if (Mask(_mm_or_si128(upper, lower)) == two) {
      // А..п 80..AF, Ё F0; р..я E0..EF, ё F1: the second byte and 0x6F, 0x60 or -0x10.
      const __m128i add =
          _mm_or_si128(_mm_and_si128(d1, _mm_set1_epi8(0x60)),
                       _mm_and_si128(d0, _mm_or_si128(_mm_and_si128(yo, _mm_set1_epi8(0x6F)),
                                                      _mm_andnot_si128(yo, _mm_set1_epi8(-0x10)))));
      const __m128i letters = _mm_or_si128(d0, d1);
      const __m128i bytes = _mm_or_si128(_mm_and_si128(letters, _mm_add_epi8(next, add)),
                                         _mm_andnot_si128(letters, x));
      s->at = internal::PutHalves(_mm_shuffle_epi8(bytes, internal::PackingOf(starts)), starts, at);
      return true;
    }
    for (; starts != 0; starts &= starts - 1) {
      const uint16_t b = kBelow800[Below800(chunk + __builtin_ctz(starts))];
      s->lacks |= b;
      *at++ = static_cast<char>(b);
    }
    s->at = at;
    return true;
  }
  for (; starts != 0; starts &= starts - 1) {
    const int p = __builtin_ctz(starts);
    const uint8_t* const c = chunk + p;
    if (c[0] < 0xE0) {
      const uint16_t b = kBelow800[Below800(c)];
      s->lacks |= b;
      *at++ = static_cast<char>(b);
      continue;
    }
    if (static_cast<size_t>(p) + 2 >= left) return false;  // cut at the end
    // Overlong forms come below U+0800; the surrogates are no character that CP866 has.
    const char32_t u = (c[0] & 0x0Fu) << 12 | (c[1] & 0x3Fu) << 6 | (c[2] & 0x3Fu);
    uint8_t b = 0;
    if (u < 0x800 || !cp866::FromUnicode(u, &b)) return false;
    *at++ = static_cast<char>(b);
  }
  s->at = at;
  return true;
}

}  // namespace scan::ssse3

#endif  // defined(__x86_64__)

#endif  // VERMOLA_TEXT_SCAN_SSSE3_H_

#include "text/cp866.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "text/cp866_steps.h"
#endif

#include <algorithm>
#include <array>
#include <cstring>

namespace cp866 {

namespace {

// The CP866 byte of every character below U+0800, those of one and two bytes in UTF-8, or
// kLacks when CP866 has none.
constexpr uint16_t kLacks = 0x100;
consteval std::array<uint16_t, 0x800> MakeBelow800() {
  std::array<uint16_t, 0x800> bytes{};
  for (char32_t c = 0; c < 0x800; ++c) {
    uint8_t b = 0;
    bytes[c] = FromUnicode(c, &b) ? b : kLacks;
  }
  return bytes;
}
constexpr std::array<uint16_t, 0x800> kBelow800 = MakeBelow800();

// The character of one or two bytes at c, below U+0800, without a branch between the two: the
// byte after one of one byte is read too. REQUIRES: a well-formed character of one or two bytes.
inline unsigned Below800(const uint8_t* c) {
  const unsigned two = 0u - (c[0] >> 7);  // all ones for a character of two bytes
  const unsigned pair = (c[0] & 0x1Fu) << 6 | (c[1] & 0x3Fu);
  return (pair & two) | (c[0] & ~two);
}

#if defined(__x86_64__)
// From kFirstBytes + 16 - n on, 16 bytes of which the first n are all ones and the rest zeros.
alignas(32) constexpr uint8_t kFirstBytes[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
using internal::kPlacesOf;

// Where a conversion by steps stands: the next byte of its output, the continuation bytes that
// a character before the step calls for in it, and the kLacks bit of any character converted by
// kBelow800 that CP866 lacks.
struct StepState {
  char* at;
  uint32_t carry = 0;
  uint32_t lacks = 0;
};

// Converts one step of n bytes (at most 16, left of them up to the text's end) at chunk, as
// FromUtf8Whole does, with SSSE3's shuffles: a step that holds only ASCII and the letters of the
// Russian alphabet (U+0401, U+0410 to U+044F, U+0451) becomes its CP866 at once, the letters by
// their second byte and the characters' places by two shuffles; any other step goes a character
// at a time. False at a fault. REQUIRES: the 16 bytes at chunk + 1 may be read.
[[gnu::target("ssse3,popcnt"), gnu::always_inline]] inline bool Step16(const uint8_t* chunk,
                                                                       size_t n, size_t left,
                                                                       StepState* s) {
  // The bytes past the end of the text made 0, ASCII that calls for nothing.
  const __m128i x =
      _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFirstBytes + 16 - n)));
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
      const unsigned first = starts & 0xFF;
      const unsigned second = starts >> 8;
      const __m128i places =
          _mm_set_epi64x(static_cast<long long>(kPlacesOf[second] + 0x0808080808080808),
                         static_cast<long long>(kPlacesOf[first]));
      const __m128i packed = _mm_shuffle_epi8(bytes, places);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at), packed);
      at += __builtin_popcount(first);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_unpackhi_epi64(packed, packed));
      s->at = at + __builtin_popcount(second);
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
    if (u < 0x800 || !FromUnicode(u, &b)) return false;
    *at++ = static_cast<char>(b);
  }
  s->at = at;
  return true;
}

// Converts as FromUtf8Whole does, by steps of 16 (Step16).
[[gnu::target("ssse3,popcnt")]] bool WholeByShuffles(std::string_view utf8_text, char* out,
                                                     size_t* written) {
  const auto* in = reinterpret_cast<const uint8_t*>(utf8_text.data());
  const size_t size = utf8_text.size();
  StepState s{out};
  for (size_t base = 0; base < size; base += 16) {
    if (!Step16(in + base, std::min<size_t>(16, size - base), size - base, &s)) return false;
  }
  if (s.carry != 0 || (s.lacks & kLacks) != 0) return false;
  *written = static_cast<size_t>(s.at - out);
  return true;
}

// Converts as WholeByShuffles does, 32 bytes a step with AVX2 where the step is ASCII, the
// Russian letters and "№" (RussianStep32), otherwise as two steps of 16; the last 16 bytes or
// fewer take one step of 16.
[[gnu::target("avx2,popcnt")]] bool WholeByAvx2(std::string_view utf8_text, char* out,
                                                size_t* written) {
  const auto* in = reinterpret_cast<const uint8_t*>(utf8_text.data());
  const size_t size = utf8_text.size();
  StepState s{out};
  size_t base = 0;
  for (; base + 16 < size; base += 32) {
    const size_t n = std::min<size_t>(32, size - base);
    const uint8_t* const chunk = in + base;
    RussianStep step;
    step.carry = s.carry;
    if (RussianStep32(chunk, n == 32 ? ~0u : (1u << n) - 1, s.at, &step)) {
      s.carry = step.carry;
      s.at += __builtin_popcount(step.starts);
      continue;
    }
    const size_t first = std::min<size_t>(16, n);
    if (!Step16(chunk, first, size - base, &s)) return false;
    if (n > 16 && !Step16(chunk + 16, n - 16, size - base - 16, &s)) return false;
  }
  if (base < size && !Step16(in + base, size - base, size - base, &s)) return false;
  if (s.carry != 0 || (s.lacks & kLacks) != 0) return false;
  *written = static_cast<size_t>(s.at - out);
  return true;
}
#endif

}  // namespace

char* PutUtf8(std::string_view cp866_text, char* out) {
  for (char ch : cp866_text) out = PutUtf8(static_cast<uint8_t>(ch), out);
  return out;
}

void AppendAsUtf8(std::string_view cp866_text, std::string* out) {
  const size_t at = out->size();
  out->resize(at + kMaxUtf8PerByte * cp866_text.size());
  char* const start = out->data() + at;
  out->resize(at + (PutUtf8(cp866_text, start) - start));
}

std::string ToUtf8(std::string_view cp866_text) {
  std::string out;
  AppendAsUtf8(cp866_text, &out);
  return out;
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool NextUtf8(std::string_view text, size_t* i, char32_t* c) {
  const Utf8Char u = DecodeUtf8(text.substr(*i));
  *i += u.length;
  if (u.kind != Utf8Char::kCharacter) return false;
  *c = u.c;
  return true;
}

Utf8Prefix FromUtf8Prefix(std::string_view utf8_text, char* out) {
  size_t i = 0;
  char* at = out;
  while (i < utf8_text.size()) {
    const auto lead = static_cast<uint8_t>(utf8_text[i]);
    if (lead < 0x80) {
      *at++ = static_cast<char>(lead);
      ++i;
      continue;
    }
    const Utf8Char u = DecodeUtf8(utf8_text.substr(i));
    uint8_t b = 0;
    if (u.kind != Utf8Char::kCharacter || !FromUnicode(u.c, &b)) break;
    *at++ = static_cast<char>(b);
    i += u.length;
  }
  return {i, static_cast<size_t>(at - out)};
}

WholeSteps FastestWholeSteps() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("popcnt")) return WholeSteps::kCharacters;
  if (__builtin_cpu_supports("avx2")) return WholeSteps::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return WholeSteps::kSsse3;
#endif
  return WholeSteps::kCharacters;
}

bool FromUtf8WholeBy(WholeSteps steps, std::string_view utf8_text, char* out, size_t* written) {
#if defined(__x86_64__)
  if (steps == WholeSteps::kAvx2) return WholeByAvx2(utf8_text, out, written);
  if (steps == WholeSteps::kSsse3) return WholeByShuffles(utf8_text, out, written);
#endif
  const Utf8Prefix prefix = FromUtf8Prefix(utf8_text, out);
  *written = prefix.written;
  return prefix.read == utf8_text.size();
}

namespace {
// The processor's, found once (zero, a character at a time, for a call before it is set).
const WholeSteps kStepsHere = FastestWholeSteps();
}  // namespace

bool FromUtf8Whole(std::string_view utf8_text, char* out, size_t* written) {
  return FromUtf8WholeBy(kStepsHere, utf8_text, out, written);
}

std::string FromUtf8(std::string_view utf8_text) {
  std::string out(utf8_text.size(), '\0');
  size_t read = 0;
  size_t written = 0;
  while (true) {
    const Utf8Prefix prefix = FromUtf8Prefix(utf8_text.substr(read), out.data() + written);
    read += prefix.read;
    written += prefix.written;
    if (read == utf8_text.size()) break;
    // A malformed form or a character CP866 lacks: one '?' for it, then on past it.
    out[written++] = '?';
    read += DecodeUtf8(utf8_text.substr(read)).length;
  }
  out.resize(written);
  return out;
}

}  // namespace cp866

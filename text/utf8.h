// UTF-8 decoding: the program's one decoder, for the keys as the terminal sends them, for names
// and CSV text taken whole, and for the source's "..."_cp866 literals during compilation.
//
// Well formed are exactly the shortest forms of U+0000 to U+10FFFF without the surrogates
// U+D800 to U+DFFF. Anything else is malformed: taken as it stands, an overlong form could make a
// control byte or a '/' out of bytes that are neither.
#ifndef VERMOLA_TEXT_UTF8_H_
#define VERMOLA_TEXT_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

// What stands at the start of some bytes.
struct Utf8Char {
  enum Kind : uint8_t {
    kCharacter,   // a well-formed character: c, in length bytes
    kMalformed,   // no character: length bytes to pass over (see DecodeUtf8)
    kUnfinished,  // the well-formed start of a character whose end has not come yet; length 0
  };
  Kind kind = kMalformed;
  uint8_t length = 1;
  char32_t c = 0;
};

// The bytes of a malformed form at the start of b: its lead byte and the continuation bytes
// (10xxxxxx) that the lead byte calls for, when they are all there; otherwise the first byte
// alone.
constexpr uint8_t MalformedLength(std::string_view b) {
  const auto lead = static_cast<uint8_t>(b[0]);
  const size_t length = (lead & 0xE0) == 0xC0   ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 1;
  if (b.size() < length) return 1;
  for (size_t k = 1; k < length; ++k) {
    if ((static_cast<uint8_t>(b[k]) & 0xC0) != 0x80) return 1;
  }
  return static_cast<uint8_t>(length);
}

// Decodes what stands at the start of b. A malformed form is known as such at its first byte
// that makes it so. Where more bytes may still come (more_to_come: the keyboard, read as it is
// typed), a well-formed start cut off at the end of b is kUnfinished; otherwise it is malformed.
// REQUIRES: b is not empty.
constexpr Utf8Char DecodeUtf8(std::string_view b, bool more_to_come = false) {
  const auto lead = static_cast<uint8_t>(b[0]);
  if (lead < 0x80) return {Utf8Char::kCharacter, 1, lead};
  if (lead < 0xC2 || lead > 0xF4) return {Utf8Char::kMalformed, MalformedLength(b), 0};
  const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // The second byte's range shuts out overlong forms, the surrogates and values past U+10FFFF.
  const uint8_t low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const uint8_t high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  char32_t c = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if (k == b.size()) {
      return more_to_come ? Utf8Char{Utf8Char::kUnfinished, 0, 0} : Utf8Char{};
    }
    const auto next = static_cast<uint8_t>(b[k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
      return {Utf8Char::kMalformed, MalformedLength(b), 0};
    }
    c = (c << 6) | (next & 0x3F);
  }
  return {Utf8Char::kCharacter, static_cast<uint8_t>(length), c};
}

#endif  // VERMOLA_TEXT_UTF8_H_

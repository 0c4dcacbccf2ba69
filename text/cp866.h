// The CP866 code page: the one character set of the screen, the keyboard, the data file and the
// report. Text in the program is CP866 bytes; the "..."_cp866 literal turns the UTF-8 of the
// source into those bytes at compile time, so a character CP866 lacks is a compile error.
#ifndef VERMOLA_TEXT_CP866_H_
#define VERMOLA_TEXT_CP866_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp866 {

// Unicode of the bytes 128 to 255: А-Я, а-п, box drawing, р-я, Ё ё and the rest.
inline constexpr char32_t kUpperHalf[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // 80
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // 88
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // 90
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // 98
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // A0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // E0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // E8
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  // F8
};

// What the screen shows for the control bytes 0 to 31: the PC glyphs (0 is a blank). Byte 127
// shows as ⌂. No cell of the screen is ever sent to a terminal as a control code.
inline constexpr char32_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
};
inline constexpr char32_t kDeleteGlyph = 0x2302;

// The character that byte b stands for in text: ASCII below 128 (controls included).
constexpr char32_t ToUnicode(uint8_t b) { return b < 0x80 ? char32_t{b} : kUpperHalf[b - 0x80]; }

// The printable character that a screen cell holding b shows.
constexpr char32_t DisplayGlyph(uint8_t b) {
  if (b < 0x20) return kControlGlyphs[b];
  if (b == 0x7F) return kDeleteGlyph;
  return ToUnicode(b);
}

// The CP866 byte of character c, in *b; false when CP866 has no such character.
constexpr bool FromUnicode(char32_t c, uint8_t* b) {
  if (c < 0x80) {
    *b = static_cast<uint8_t>(c);
    return true;
  }
  for (int i = 0; i < 128; ++i) {
    if (kUpperHalf[i] == c) {
      *b = static_cast<uint8_t>(0x80 + i);
      return true;
    }
  }
  return false;
}

// Appends the UTF-8 encoding of c to *out.
void AppendUtf8(char32_t c, std::string* out);

// CP866 bytes as UTF-8 text, every byte as its character (controls as they are).
std::string ToUtf8(std::string_view cp866_text);

// Reads the UTF-8 character at text[*i] into *c and moves *i past it. A malformed one (a stray or
// cut-off byte, an overlong form, a surrogate, a value past U+10FFFF) gives false, *i moved past
// its bytes when they were whole and by one byte otherwise: taken as it stands, it could make a
// control byte or a '/' out of bytes that are neither.
// REQUIRES: *i < text.size().
bool NextUtf8(std::string_view text, size_t* i, char32_t* c);

// UTF-8 text as CP866 bytes; characters CP866 lacks, and malformed UTF-8, become '?'.
std::string FromUtf8(std::string_view utf8_text);

// A UTF-8 string literal converted to CP866 during compilation. Use through operator""_cp866.
template <size_t N>
struct Literal {
  char bytes[N] = {};
  size_t size = 0;

  consteval Literal(const char (&utf8)[N]) {  // NOLINT: implicit by design
    size_t i = 0;
    while (i + 1 < N) {
      auto lead = static_cast<uint8_t>(utf8[i]);
      char32_t c = 0;
      int extra = 0;
      if (lead < 0x80) {
        c = lead;
      } else if ((lead & 0xE0) == 0xC0) {
        c = lead & 0x1F;
        extra = 1;
      } else if ((lead & 0xF0) == 0xE0) {
        c = lead & 0x0F;
        extra = 2;
      } else if ((lead & 0xF8) == 0xF0) {
        c = lead & 0x07;
        extra = 3;
      } else {
        throw "malformed UTF-8 in a CP866 literal";
      }
      for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
      i += 1 + extra;
      uint8_t b = 0;
      if (!FromUnicode(c, &b)) throw "a character that CP866 lacks in a CP866 literal";
      bytes[size++] = static_cast<char>(b);
    }
  }
  constexpr std::string_view view() const { return {bytes, size}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
};

}  // namespace cp866

// "Основное меню"_cp866: the CP866 bytes of the text, as a std::string_view-convertible
// constant with static storage.
template <cp866::Literal S>
constexpr const auto& operator""_cp866() {
  return S;
}

#endif  // VERMOLA_TEXT_CP866_H_

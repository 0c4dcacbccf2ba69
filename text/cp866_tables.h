// The CP866 code page's tables, made at compile time: each byte's Unicode character and UTF-8,
// and each character's byte in two steps (a block of 128 characters, then the character in it).
// cp866.h gives the conversions over them; the vector kernels of text/scan*.h read them too.
#ifndef VERMOLA_TEXT_CP866_TABLES_H_
#define VERMOLA_TEXT_CP866_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The characters of the upper half lie below U+2600, in a few blocks of 128: kFromUnicode finds
// the byte of such a character c in two steps, without a search.
inline constexpr char32_t kFromUnicodeEnd = 0x2600;

namespace internal {

inline constexpr int kFromUnicodeBlocks = kFromUnicodeEnd >> 7;

// The distinct blocks of 128 that the upper half's characters fall in, and one empty row.
consteval int FromUnicodeRows() {
  bool used[kFromUnicodeBlocks] = {};
  int rows = 1;
  for (char32_t c : kUpperHalf) {
    if (c < 0x80 || c >= kFromUnicodeEnd) throw "an upper-half character outside the table";
    if (!used[c >> 7]) ++rows;
    used[c >> 7] = true;
  }
  return rows;
}

// Invariant: rows[block_of[c >> 7]][c & 127] is the byte of c, or 0 when CP866 lacks c; row 0 is
// all zeros, the row of every block that holds none of the characters.
struct FromUnicodeTable {
  uint8_t block_of[kFromUnicodeBlocks] = {};
  uint8_t rows[FromUnicodeRows()][128] = {};
};

consteval FromUnicodeTable MakeFromUnicodeTable() {
  FromUnicodeTable t;
  int rows = 1;
  for (int i = 0; i < 128; ++i) {
    const char32_t c = kUpperHalf[i];
    uint8_t& row = t.block_of[c >> 7];
    if (row == 0) row = static_cast<uint8_t>(rows++);
    t.rows[row][c & 127] = static_cast<uint8_t>(0x80 + i);
  }
  return t;
}

}  // namespace internal

inline constexpr internal::FromUnicodeTable kFromUnicode = internal::MakeFromUnicodeTable();

// The CP866 byte of character c, in *b; false, *b untouched, when CP866 has no such character.
constexpr bool FromUnicode(char32_t c, uint8_t* b) {
  if (c < 0x80) {
    *b = static_cast<uint8_t>(c);
    return true;
  }
  if (c >= kFromUnicodeEnd) return false;
  const uint8_t byte = kFromUnicode.rows[kFromUnicode.block_of[c >> 7]][c & 127];
  if (byte == 0) return false;
  *b = byte;
  return true;
}

namespace internal {

// The CP866 byte of every character below U+0800, those of one and two bytes in UTF-8, or
// kLacks when CP866 has none: for the conversions that take many characters at a time.
inline constexpr uint16_t kLacks = 0x100;
consteval std::array<uint16_t, 0x800> MakeBelow800() {
  std::array<uint16_t, 0x800> bytes{};
  for (char32_t c = 0; c < 0x800; ++c) {
    uint8_t b = 0;
    bytes[c] = FromUnicode(c, &b) ? b : kLacks;
  }
  return bytes;
}
inline constexpr std::array<uint16_t, 0x800> kBelow800 = MakeBelow800();

// The character of one or two bytes at c, below U+0800, without a branch between the two: the
// byte after one of one byte is read too. REQUIRES: a well-formed character of one or two bytes.
inline unsigned Below800(const uint8_t* c) {
  const unsigned two = 0u - (c[0] >> 7);  // all ones for a character of two bytes
  const unsigned pair = (c[0] & 0x1Fu) << 6 | (c[1] & 0x3Fu);
  return (pair & two) | (c[0] & ~two);
}

}  // namespace internal

// The UTF-8 of each byte, in the order of the bytes, padded with zeros to three, and its length:
// no character of CP866 takes more than three bytes in UTF-8.
inline constexpr size_t kMaxUtf8PerByte = 3;
struct Utf8OfByte {
  char bytes[kMaxUtf8PerByte];
  uint8_t length;
};

namespace internal {

consteval std::array<Utf8OfByte, 256> MakeUtf8Table() {
  std::array<Utf8OfByte, 256> table{};
  for (int b = 0; b < 256; ++b) {
    const char32_t c = ToUnicode(static_cast<uint8_t>(b));
    Utf8OfByte& u = table[b];
    if (c < 0x80) {
      u = {{static_cast<char>(c)}, 1};
    } else if (c < 0x800) {
      u = {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2};
    } else if (c < 0x10000) {
      u = {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))},
           3};
    } else {
      throw "a CP866 character that takes four bytes in UTF-8";
    }
  }
  return table;
}

}  // namespace internal

inline constexpr std::array<Utf8OfByte, 256> kUtf8Of = internal::MakeUtf8Table();

// Writes the UTF-8 of byte b at out; returns the end of what it wrote, 1 to 3 bytes on.
// REQUIRES: out has room for kMaxUtf8PerByte bytes, which it may all overwrite.
inline char* PutUtf8(uint8_t b, char* out) {
  const Utf8OfByte& u = kUtf8Of[b];
  std::memcpy(out, u.bytes, kMaxUtf8PerByte);
  return out + u.length;
}

}  // namespace cp866

#endif  // VERMOLA_TEXT_CP866_TABLES_H_

// The CP866 code page: the one character set of the screen, the keyboard, the data file and the
// report. Text in the program is CP866 bytes; the "..."_cp866 literal turns the UTF-8 of the
// source into those bytes at compile time, so a character CP866 lacks is a compile error.
// Conversion goes by direct tables both ways: a byte's UTF-8 is looked up whole, a character's
// byte in two steps; nothing searches.
//
// The room text/ is pure: this code page, the program's one UTF-8 decoder (utf8.h), and the text
// helpers (text.h).
#ifndef VERMOLA_TEXT_CP866_H_
#define VERMOLA_TEXT_CP866_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "text/cp866_tables.h"
#include "text/utf8.h"

namespace cp866 {

// Writes CP866 text as UTF-8 at out, every byte as its character (controls as they are), and
// returns the end of what it wrote. REQUIRES: out has room for kMaxUtf8PerByte bytes a byte of
// cp866_text.
char* PutUtf8(std::string_view cp866_text, char* out);

// Appends CP866 text as UTF-8 to *out, written straight into its end.
void AppendAsUtf8(std::string_view cp866_text, std::string* out);

// CP866 bytes as UTF-8 text, every byte as its character (controls as they are).
std::string ToUtf8(std::string_view cp866_text);

// Appends the UTF-8 encoding of c to *out.
void AppendUtf8(char32_t c, std::string* out);

// Reads the UTF-8 character at text[*i] into *c and moves *i past it. A malformed one (see
// text/utf8.h) gives false, *i moved past it as DecodeUtf8 tells: past its bytes when they are
// whole and by one byte otherwise. REQUIRES: *i < text.size().
bool NextUtf8(std::string_view text, size_t* i, char32_t* c);

// How far FromUtf8Prefix went.
struct Utf8Prefix {
  size_t read = 0;     // bytes of the UTF-8 converted
  size_t written = 0;  // CP866 bytes written, one a character
};

// Converts UTF-8 text to CP866 at out, up to its end or up to the first form that is malformed
// or names a character that CP866 lacks, which read then points at (read == utf8_text.size()
// when the whole text was converted). REQUIRES: out has room for utf8_text.size() bytes.
Utf8Prefix FromUtf8Prefix(std::string_view utf8_text, char* out);

// The bytes past its text that FromUtf8Whole reads and may write: its last block is one of 16
// whatever the way, and a block of 32 before it reads two bytes past its own
// (text/scan_avx2.h).
inline constexpr size_t kFromUtf8WholeReadsPast = 18;

// Converts UTF-8 text to CP866 at out as FromUtf8Prefix does, but only whole: with SSSE3 (see
// text/isa.h) 16 bytes at a time, with AVX2 32, their forms checked together, a run of ASCII
// copied as it stands and every character below U+0800 by one table, without a branch between
// those of one byte and those of two; otherwise a character at a time. True, with *written set,
// when the whole text was converted; false when a form is malformed or names a character that
// CP866 lacks (FromUtf8Prefix then tells where), out holding nothing of use.
// REQUIRES: the kFromUtf8WholeReadsPast bytes after the text may be read (whatever they are);
// out has room for utf8_text.size() + kFromUtf8WholeReadsPast bytes.
[[nodiscard]] bool FromUtf8Whole(std::string_view utf8_text, char* out, size_t* written);

// UTF-8 text as CP866 bytes; characters CP866 lacks, and malformed UTF-8, become '?', one for
// each character or malformed form.
std::string FromUtf8(std::string_view utf8_text);

// A UTF-8 string literal converted to CP866 during compilation. Use through operator""_cp866.
template <size_t N>
struct Literal {
  char bytes[N] = {};
  size_t size = 0;

  consteval Literal(const char (&utf8)[N]) {  // NOLINT: implicit by design
    const std::string_view text(utf8, N - 1);
    size_t i = 0;
    while (i < text.size()) {
      const Utf8Char u = DecodeUtf8(text.substr(i));
      if (u.kind != Utf8Char::kCharacter) throw "malformed UTF-8 in a CP866 literal";
      i += u.length;
      uint8_t b = 0;
      if (!FromUnicode(u.c, &b)) throw "a character that CP866 lacks in a CP866 literal";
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

// The CP866 tables checked against the C library's own CP866 converter, both ways and over every
// byte and every Unicode character, the literal's refusal of a character CP866 lacks, and the
// display glyphs against the one-column rule the terminal depends on.
#include <gtest/gtest.h>
#include <iconv.h>
#include <wchar.h>

#include <clocale>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "text/cp866.h"

namespace {

// The character iconv gives for CP866 byte b, or 0 when it cannot convert it.
char32_t IconvCharacter(iconv_t cd, uint8_t b) {
  char in[1] = {static_cast<char>(b)};
  unsigned char out[4] = {};
  char* in_at = in;
  char* out_at = reinterpret_cast<char*>(out);
  size_t in_left = 1;
  size_t out_left = sizeof(out);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1)) return 0;
  return out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
}

TEST(Cp866Table, MatchesIconvForPrintableBytes) {
  iconv_t cd = iconv_open("UTF-32LE", "CP866");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no CP866 here";
  for (int b = 32; b < 256; ++b) {
    if (b == 127) continue;
    EXPECT_EQ(static_cast<uint32_t>(cp866::ToUnicode(static_cast<uint8_t>(b))),
              static_cast<uint32_t>(IconvCharacter(cd, static_cast<uint8_t>(b))))
        << "byte " << b;
  }
  iconv_close(cd);
}

// What cd makes of the bytes in, in *out; false when it cannot convert them all.
bool Iconv(iconv_t cd, std::string_view in, std::string* out) {
  char buffer[16];
  char* in_at = const_cast<char*>(in.data());
  char* out_at = buffer;
  size_t in_left = in.size();
  size_t out_left = sizeof(buffer);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<size_t>(-1)) return false;
  out->assign(buffer, out_at);
  return true;
}

// Every byte, the controls too, as the UTF-8 that iconv makes of it, written straight into a
// buffer and appended to a string.
TEST(Cp866Table, EveryByteToUtf8AsIconv) {
  iconv_t cd = iconv_open("UTF-8", "CP866");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no CP866 here";
  std::string all_bytes;
  std::string all_utf8 = "x";
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    std::string want;
    ASSERT_TRUE(Iconv(cd, std::string_view(&byte, 1), &want)) << "byte " << b;
    char out[cp866::kMaxUtf8PerByte] = {};
    char* end = cp866::PutUtf8(static_cast<uint8_t>(b), out);
    EXPECT_EQ(std::string(out, end - out), want) << "byte " << b;
    all_bytes += byte;
    all_utf8 += want;
  }
  iconv_close(cd);
  std::string appended = "x";
  cp866::AppendAsUtf8(all_bytes, &appended);
  EXPECT_EQ(appended, all_utf8);
  EXPECT_EQ(cp866::ToUtf8(all_bytes), all_utf8.substr(1));
}

// Every Unicode character but the surrogates, as a character and as UTF-8 text: CP866's byte
// exactly where iconv has one, and none (a '?' in text) for all the others. iconv passes
// over the tags U+E0000 to U+E007F, writing nothing; that is no byte either.
TEST(Cp866Table, EveryUnicodeCharacterFromUnicodeAsIconv) {
  iconv_t cd = iconv_open("CP866", "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv has no CP866 here";
  int spelled = 0;
  int wrong = 0;
  for (char32_t c = 0; c <= 0x10FFFF && wrong < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const char in[4] = {static_cast<char>(c), static_cast<char>(c >> 8), static_cast<char>(c >> 16),
                        static_cast<char>(c >> 24)};
    std::string theirs;
    const bool converts = Iconv(cd, std::string_view(in, 4), &theirs) && theirs.size() == 1;
    uint8_t ours = 0;
    const bool spells = cp866::FromUnicode(c, &ours);
    std::string utf8;
    cp866::AppendUtf8(c, &utf8);
    const std::string text = cp866::FromUtf8(utf8);
    const bool agrees = spells == converts &&
                        (!converts || ours == static_cast<uint8_t>(theirs[0])) &&
                        text == (converts ? theirs : "?");
    if (!agrees) {
      ++wrong;
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c) << ": ours "
                    << (spells ? int{ours} : -1) << ", iconv's "
                    << (converts ? static_cast<uint8_t>(theirs[0]) : -1);
    }
    spelled += converts;
  }
  iconv_close(cd);
  EXPECT_EQ(spelled, 256);
}

// The literal is a compile error on a character CP866 lacks or on malformed UTF-8: an
// expression that names its bytes is no constant then.
template <size_t N>
struct SourceText {
  char bytes[N];
  consteval SourceText(const char (&text)[N]) {  // NOLINT: implicit by design
    for (size_t i = 0; i < N; ++i) bytes[i] = text[i];
  }
};
template <SourceText T>
constexpr bool kSpellable = requires {
  typename std::integral_constant<size_t, cp866::Literal<sizeof(T.bytes)>(T.bytes).size>;
};
static_assert(kSpellable<"Основное меню │ № Ё ё ░ ■ ·">);
static_assert(!kSpellable<"€">);
static_assert(!kSpellable<"Müller">);
static_assert(!kSpellable<"\xc0\xaf">);  // an overlong '/'
static_assert(!kSpellable<"\xd0">);      // cut off

TEST(Cp866Table, FromUnicodeInvertsEveryByte) {
  for (int b = 0; b < 256; ++b) {
    uint8_t back = 0;
    ASSERT_TRUE(cp866::FromUnicode(cp866::ToUnicode(static_cast<uint8_t>(b)), &back)) << b;
    EXPECT_EQ(back, b);
  }
}

// The terminal draws one cell as one glyph: each must be printable and one column wide, or the
// rest of its row would shift.
TEST(Cp866Table, DisplayGlyphsAreOneColumnWide) {
  std::string previous = std::setlocale(LC_CTYPE, nullptr);
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  for (int b = 0; b < 256; ++b) {
    auto glyph = static_cast<wchar_t>(cp866::DisplayGlyph(static_cast<uint8_t>(b)));
    EXPECT_EQ(wcwidth(glyph), 1) << "byte " << b;
  }
  std::setlocale(LC_CTYPE, previous.c_str());
}

}  // namespace

// The CP866 tables checked against the C library's own CP866 converter, and the display glyphs
// against the one-column rule the terminal depends on.
#include <gtest/gtest.h>
#include <iconv.h>
#include <wchar.h>

#include <clocale>
#include <cstdint>
#include <string>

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

#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The decoder at each edge of the well-formed forms, as the keyboard reads it (more bytes may
// come) and as text taken whole reads it.
TEST(DecodeUtf8, EdgesOfTheWellFormedForms) {
  constexpr auto kChar = Utf8Char::kCharacter;
  constexpr auto kBad = Utf8Char::kMalformed;
  constexpr auto kMore = Utf8Char::kUnfinished;
  struct Case {
    const char* what;
    std::string bytes;
    Utf8Char::Kind whole;  // the kind in text taken whole
    Utf8Char::Kind typed;  // the kind while more may come
    int length;            // in text taken whole
    char32_t c;            // with kCharacter
  };
  const Case cases[] = {
      {"NUL", std::string(1, '\0'), kChar, kChar, 1, 0},
      {"the last ASCII", "\x7f", kChar, kChar, 1, 0x7F},
      {"the first of two bytes", "\xc2\x80", kChar, kChar, 2, 0x80},
      {"Я", "\xd0\xaf", kChar, kChar, 2, 0x42F},
      {"the last of two bytes", "\xdf\xbf", kChar, kChar, 2, 0x7FF},
      {"the first of three bytes", "\xe0\xa0\x80", kChar, kChar, 3, 0x800},
      {"the last before the surrogates", "\xed\x9f\xbf", kChar, kChar, 3, 0xD7FF},
      {"the first after them", "\xee\x80\x80", kChar, kChar, 3, 0xE000},
      {"the last of three bytes", "\xef\xbf\xbf", kChar, kChar, 3, 0xFFFF},
      {"the first of four bytes", "\xf0\x90\x80\x80", kChar, kChar, 4, 0x10000},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", kChar, kChar, 4, 0x10FFFF},
      {"a character with more after it", "\xd1\x91z", kChar, kChar, 2, 0x451},
      // Malformed: the whole form is passed over when its bytes are all there.
      {"an overlong '/' in two bytes", "\xc0\xaf", kBad, kBad, 2, 0},
      {"an overlong U+7F", "\xc1\xbf", kBad, kBad, 2, 0},
      {"an overlong U+7FF in three", "\xe0\x9f\xbf", kBad, kBad, 3, 0},
      {"an overlong U+FFFF in four", "\xf0\x8f\xbf\xbf", kBad, kBad, 4, 0},
      {"the first surrogate", "\xed\xa0\x80", kBad, kBad, 3, 0},
      {"the last surrogate", "\xed\xbf\xbf", kBad, kBad, 3, 0},
      {"U+110000", "\xf4\x90\x80\x80", kBad, kBad, 4, 0},
      {"a lead byte past U+10FFFF", "\xf5\x80\x80\x80", kBad, kBad, 4, 0},
      {"a lead byte of no form", "\xf8\x80\x80\x80\x80", kBad, kBad, 1, 0},
      {"a lone continuation byte", "\x80", kBad, kBad, 1, 0},
      {"a lead byte before ASCII", std::string("\xd0") + "a", kBad, kBad, 1, 0},
      {"a third byte that is no continuation", std::string("\xe2\x82") + "a", kBad, kBad, 1, 0},
      {"an overlong start cut off", "\xe0\x80", kBad, kBad, 1, 0},
      // Cut off: malformed in text taken whole, unfinished while more may come.
      {"a lead byte alone", "\xd0", kBad, kMore, 1, 0},
      {"two of three bytes", "\xe2\x82", kBad, kMore, 1, 0},
      {"three of four bytes", "\xf0\x9f\x98", kBad, kMore, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Utf8Char whole = DecodeUtf8(c.bytes);
    EXPECT_EQ(whole.kind, c.whole);
    EXPECT_EQ(whole.length, c.length);
    if (c.whole == kChar) {
      EXPECT_EQ(static_cast<uint32_t>(whole.c), static_cast<uint32_t>(c.c));
    }
    const Utf8Char typed = DecodeUtf8(c.bytes, /*more_to_come=*/true);
    EXPECT_EQ(typed.kind, c.typed);
    if (c.typed == kChar) {
      EXPECT_EQ(typed.length, c.length);
    }
  }
}

}  // namespace

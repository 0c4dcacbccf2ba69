/*
 * Holds the text helpers to literal tables: padding, repetition, printing and reading numbers, and
 * the CP866 capitals and search folding. The last two are also run over byte values one at a time,
 * so that a change to a byte outside the letters shows up too. Expected CP866 text is spelled with
 * the _cp866 literal.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include "text/cp866.h"

namespace {

TEST(PadToWidth, PadsOrCuts) {
  struct Case {
    std::string_view s;
    int width;
    std::string_view want;
  };
  for (Case c : {Case{"abc", 0, ""}, Case{"abc", 3, "abc"}, Case{"abc", 5, "abc  "},
                 Case{"abcdef", 4, "abcd"}, Case{"", 2, "  "}}) {
    EXPECT_EQ(PadToWidth(c.s, c.width), c.want) << c.s << " " << c.width;
  }
}

TEST(RepeatChar, MakesNCopies) {
  EXPECT_EQ(RepeatChar('-', 0), "");
  EXPECT_EQ(RepeatChar('-', 3), "---");
  EXPECT_EQ(RepeatChar(' ', 255).size(), 255u);
}

TEST(NumberText, IsPlainDecimal) {
  EXPECT_EQ(NumberText(0), "0");
  EXPECT_EQ(NumberText(65535), "65535");
  EXPECT_EQ(NumberText(-5), "-5");
}

TEST(TextNumber, ReadsWholeNumbersOnly) {
  struct Case {
    std::string_view s;
    int32_t want;
  };
  // Spaces may lead but not follow, a sign comes before the '$' of hexadecimal, and whatever does
  // not read whole gives 0, as does a value outside int32_t. The magnitude 2147483648 therefore
  // passes only with a minus, while leading zeros do not count towards overflow.
  for (Case c : {Case{"7", 7},
                 Case{" 7", 7},
                 Case{"7 ", 0},
                 Case{"", 0},
                 Case{"   ", 0},
                 Case{"+12", 12},
                 Case{"-12", -12},
                 Case{"-", 0},
                 Case{"+", 0},
                 Case{"1a", 0},
                 Case{"$1F", 31},
                 Case{"$1f", 31},
                 Case{"-$10", -16},
                 Case{"$", 0},
                 Case{"1F", 0},
                 Case{"2147483647", 2147483647},
                 Case{"2147483648", 0},
                 Case{"-2147483648", INT32_MIN},
                 Case{"-2147483649", 0},
                 Case{"$7FFFFFFF", 2147483647},
                 Case{"$80000000", 0},
                 Case{"-$80000000", INT32_MIN},
                 Case{"99999999999999999999", 0},
                 Case{"0000000000000000000000000000042", 42},
                 Case{"1 2", 0}}) {
    EXPECT_EQ(TextNumber(c.s), c.want) << "'" << c.s << "'";
  }
}

TEST(UpperCp866, CapitalisesLatinAndCyrillicButNotYo) {
  EXPECT_EQ(UpperCp866("abcxyz ABC 019"), "ABCXYZ ABC 019");
  EXPECT_EQ(UpperCp866("иванов"_cp866), "ИВАНОВ"_cp866.view());
  EXPECT_EQ(UpperCp866("ёлка"_cp866), "ёЛКА"_cp866.view());
  EXPECT_EQ(UpperCp866("Ёж"_cp866), "ЁЖ"_cp866.view());
  // Every byte: only a-z, а-п and р-я change, and only into their capitals.
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    // Through uint8_t, since a signed char would make bytes from 0x80 up negative and unequal to
    // b.
    auto up = static_cast<uint8_t>(UpperCp866(one)[0]);
    if (b >= 'a' && b <= 'z') {
      EXPECT_EQ(up, b - 0x20);
    } else if (b >= 0xA0 && b <= 0xAF) {
      EXPECT_EQ(up, b - 0x20);
    } else if (b >= 0xE0 && b <= 0xEF) {
      // CP866 splits the small letters: а-п lie 0x20 above their capitals, but р-я lie 0x50 above,
      // so 0xE0 (р) becomes 0x90 (Р).
      EXPECT_EQ(up, b - 0x50);
    } else {
      EXPECT_EQ(up, b) << b;
    }
  }
}

TEST(FoldForSearch, MakesCaseAndTheDotsOfYoAlike) {
  EXPECT_EQ(FoldForSearch("Ёлкин ёж Ежов"_cp866), "ЕЛКИН ЕЖ ЕЖОВ"_cp866.view());
  EXPECT_EQ(FoldForSearch("abc"), "ABC");
  // Every other byte folds as UpperCp866 folds it.
  for (int b = 0; b < 256; ++b) {
    // 0xF0 and 0xF1 are Ё and ё, which fold to Е here but which UpperCp866 leaves alone.
    if (b == 0xF0 || b == 0xF1) continue;
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(FoldForSearch(one), UpperCp866(one)) << b;
  }
}

}  // namespace

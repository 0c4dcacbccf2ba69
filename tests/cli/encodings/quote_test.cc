// Texts from outside as messages show them: never a byte a terminal could act on.
#include "cli/encodings/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Quoted, EscapesEveryControlAndMalformedByteAndKeepsPrintableUtf8) {
  struct Case {
    std::string bytes;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"\x1b]2;PWNED\a", "\"\\x1b]2;PWNED\\a\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\n\v\f\r\b", "\"\\t\\n\\v\\f\\r\\b\""},
      {std::string("\0\x7f", 2), "\"\\x00\\x7f\""},
      {"\xC2\x9B"
       "2J \xC2\x80",
       "\"\\u009b2J \\u0080\""},  // C1 controls
      // Format characters and separators, which turn the text around, hide, or break the line:
      // the right-to-left override, an isolate, the line separator, a byte order mark, a zero
      // width space, the soft hyphen; then a private use character, a tag character past U+FFFF
      // and U+10FFFF, which is no character.
      {"\u202Eexe.txt \u2066x\u2069 a\u2028b \uFEFF\u200B\u00AD",
       "\"\\u202eexe.txt \\u2066x\\u2069 a\\u2028b \\ufeff\\u200b\\u00ad\""},
      {"\uE000 \U000E0001 \U0010FFFF", "\"\\ue000 \\U000e0001 \\U0010ffff\""},
      // Printable past ASCII, past U+FFFF too; a no-break space is a blank.
      {"ü Ж № \u00A0 \U0001F600", "\"ü Ж № \u00A0 \U0001F600\""},
      {"\xC0\xAF \xFF \xE2\x82", "\"\\xc0\\xaf \\xff \\xe2\\x82\""},  // overlong, stray, cut off
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quoted(c.bytes), c.quoted);
    for (char b : Quoted(c.bytes)) {
      const auto u = static_cast<unsigned char>(b);
      EXPECT_TRUE(u >= 0x20 && u != 0x7F) << c.quoted;
    }
  }
}

TEST(Quoted, NamesAreQuotedOnlyWhenTheyMustBe) {
  EXPECT_EQ(ShownName("vermola.dat"), "vermola.dat");
  EXPECT_EQ(ShownName("josé/x.dat"), "josé/x.dat");
  EXPECT_EQ(ShownName("my file.csv"), "my file.csv");
  EXPECT_EQ(ShownName(" lead"), "\" lead\"");
  EXPECT_EQ(ShownName("a\x1b[2J"), "\"a\\x1b[2J\"");
  EXPECT_EQ(ShownName("\xff.csv"), "\"\\xff.csv\"");
  EXPECT_EQ(ShownName("say\"hi"), "\"say\\\"hi\"");
  EXPECT_EQ(ShownName("cod\u202Egnp.csv"), "\"cod\\u202egnp.csv\"");
  EXPECT_EQ(QuotedStart("ЖЖЖЖ", 2), "\"ЖЖ\"...");
  EXPECT_EQ(QuotedStart("ЖЖ", 2), "\"ЖЖ\"");
  // The last guard leaves what is quoted already as it is.
  const std::string line = "t.csv:1: " + Quoted("\x1b]0;x\a") + ": an unknown column";
  EXPECT_EQ(Printable(line), line);
  EXPECT_EQ(Printable("a\x1b"
                      "b\xC2\x9B"),
            "a\\x1bb\\u009b");
  EXPECT_EQ(Printable("\u2028\u2029"), "\\u2028\\u2029");
}

}  // namespace

// An input read as UTF-8 from the encodings import takes, in pieces of any size, and the bytes
// that are not of their encoding found at their line and character.
#include "cli/encodings/transcode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/cp866.h"

namespace {

// A source that hands out bytes a piece at a time.
ByteSource InPieces(std::string bytes, size_t piece) {
  // The closure owns the bytes, so the source may outlive the call that made it. At the end n is
  // 0, which the reader takes as the end of the input.
  return [bytes = std::move(bytes), piece, at = size_t{0}](char* out, int64_t size) mutable {
    // The smallest of three limits: the piece, what is left and the room offered. Small pieces
    // thus end inside characters, which the transcoder has to carry over to its next read.
    const size_t n = std::min({piece, bytes.size() - at, static_cast<size_t>(size)});
    bytes.copy(out, n, at);
    at += n;
    return static_cast<int64_t>(n);
  };
}

// Reads the whole input, asking for room bytes at a time; what came before -1 or the end.
std::string ReadAll(Transcoder* t, size_t room, bool* ended_well) {
  std::string out;
  std::vector<char> buffer(room);
  for (;;) {
    const int64_t n = ReadUtf8(t, buffer.data(), static_cast<int64_t>(room));
    // Zero is the end of the input and a negative value is a failure. Both stop the loop, and
    // ended_well tells the caller which it was.
    if (n <= 0) {
      *ended_well = n == 0;
      return out;
    }
    out.append(buffer.data(), static_cast<size_t>(n));
  }
}

// UTF-16 code units of text (UTF-8), little- or big-endian.
std::string Utf16(std::string_view text, bool little) {
  std::string out;
  const auto unit = [&](uint32_t u) {
    const char low = static_cast<char>(u & 0xFF);
    const char high = static_cast<char>(u >> 8);
    // Ж, U+0416, becomes the bytes 16 04 in little-endian order and 04 16 in big-endian order.
    out += little ? std::string{low, high} : std::string{high, low};
  };
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    // NextUtf8 moves i past the character it reads, which is why the loop has no step of its own.
    EXPECT_TRUE(cp866::NextUtf8(text, &i, &c));
    if (c >= 0x10000) {
      // Past U+FFFF a character takes two units. For U+1F600 the rest after 0x10000 is 0xF600: its
      // upper ten bits are 0x3D, giving 0xD83D, and its lower ten are 0x200, giving 0xDE00.
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

TEST(Transcode, EachEncodingComesOutAsUtf8InPiecesOfAnySize) {
  const std::string text = "code;secname\r\n1;Иванов, Ёлка; ёж\r\n";
  const std::string wide = "secname\tschool\r\n«Ёж» 😀\t№ 5\r\n";
  struct Case {
    const char* name;
    InputEncoding encoding;
    // Whether the encoding was asked for by name. If not, a byte order mark at the start of the
    // input decides instead of the default.
    bool named;
    std::string bytes;
    std::string utf8;
    // The encoding settled on once the input has begun: UTF-16 without a byte order becomes
    // little-endian or big-endian by its mark.
    InputEncoding reading_as;
  };
  // A UTF-8 mark is passed on with the text, while a UTF-16 mark is consumed: the expected text of
  // those cases begins with its first letter.
  const Case cases[] = {
      {"UTF-8 by default, as it is, a BOM left for the CSV reader", InputEncoding::kUtf8, false,
       "\xEF\xBB\xBF" + text, "\xEF\xBB\xBF" + text, InputEncoding::kUtf8},
      {"Windows-1251", InputEncoding::kWindows1251, true,
       "code;secname\r\n1;\xC8\xE2\xE0\xED\xEE\xE2\x2C\x20\xA8\xEB\xEA\xE0\x3B\x20\xB8\xE6\r\n",
       text, InputEncoding::kWindows1251},
      {"Windows-1251's signs", InputEncoding::kWindows1251, true, "\xAB\xB2\xBB\x97\xB9\x88",
       "«І»—№€", InputEncoding::kWindows1251},
      {"KOI8-R", InputEncoding::kKoi8R, true,
       "code;secname\r\n1;\xE9\xD7\xC1\xCE\xCF\xD7\x2C\x20\xB3\xCC\xCB\xC1\x3B\x20\xA3\xD6\r\n",
       text, InputEncoding::kKoi8R},
      {"UTF-16LE found by its byte order mark", InputEncoding::kUtf8, false,
       "\xFF\xFE" + Utf16(wide, true), wide, InputEncoding::kUtf16Le},
      {"UTF-16BE found by its byte order mark", InputEncoding::kUtf8, false,
       "\xFE\xFF" + Utf16(wide, false), wide, InputEncoding::kUtf16Be},
      {"UTF-16 named, by its byte order mark", InputEncoding::kUtf16, true,
       "\xFF\xFE" + Utf16(wide, true), wide, InputEncoding::kUtf16Le},
      {"UTF-16BE named, no byte order mark", InputEncoding::kUtf16Be, true, Utf16(wide, false),
       wide, InputEncoding::kUtf16Be},
      {"empty", InputEncoding::kWindows1251, true, "", "", InputEncoding::kWindows1251},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Odd pieces split the two-byte units of UTF-16, and pieces of 1 to 3 bytes split its
    // surrogate pairs as well. The last size hands over the input whole.
    for (size_t piece : {1, 2, 3, 7, 1 << 16}) {
      // Four bytes are the least room that holds any UTF-8 character, the emoji here included.
      // With 5 or 9 a character may not fit in what is left, and must then wait for the next call
      // rather than be lost.
      for (size_t room : {4, 5, 9, 1 << 16}) {
        SCOPED_TRACE(std::to_string(piece) + " bytes a piece, room for " + std::to_string(room));
        // A new transcoder for each pair of sizes, as it keeps its place and the encoding it
        // settled on.
        Transcoder t;
        t.source = InPieces(c.bytes, piece);
        t.encoding = c.encoding;
        t.named = c.named;
        bool ended_well = false;
        EXPECT_EQ(ReadAll(&t, room, &ended_well), c.utf8);
        EXPECT_TRUE(ended_well) << t.fault;
        EXPECT_EQ(t.reading_as, c.reading_as);
      }
    }
  }
}

TEST(Transcode, Cp866BytesAreTheCharactersTheDataFileHasForThem) {
  // Every byte value, the controls and the box glyphs among them, becomes the character that an
  // export writes for the same stored byte, so that import stores that byte.
  std::string bytes;
  // The counter is an int, since one as wide as a byte could never reach 256 and the loop would
  // not end.
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  Transcoder t;
  // The bytes go in twice, in pieces of 5. As 256 leaves 1 when divided by 5, a byte value sits
  // one place further along in its piece the second time.
  t.source = InPieces(bytes + bytes, 5);
  t.encoding = InputEncoding::kCp866;
  t.named = true;
  bool ended_well = false;
  EXPECT_EQ(ReadAll(&t, 1 << 16, &ended_well), cp866::ToUtf8(bytes + bytes));
  EXPECT_TRUE(ended_well) << t.fault;
}

TEST(Transcode, ABadByteIsFoundAtItsLineAndCharacterAndEndsTheReading) {
  struct Case {
    const char* name;
    InputEncoding encoding;
    bool named;
    std::string bytes;
    std::string given;  // the UTF-8 before the fault
    int64_t line;
    std::string fault;
  };
  const Case cases[] = {
      {"a byte that Windows-1251 lacks", InputEncoding::kWindows1251, true, "ab\r\n\xC6\xE6\x98z\n",
       "ab\r\nЖж", 2,
       "character 3 (byte 7 of the input): 0x98 is not Windows-1251; the rest of the input is "
       "not read"},
      {"a UTF-16 surrogate alone", InputEncoding::kUtf8, false,
       "\xFF\xFE" + Utf16("a\nЖ", true) + std::string("\x00\xDC", 2) + Utf16("z", true), "a\nЖ", 2,
       "character 2 (byte 9 of the input): 0x00 0xDC are not UTF-16LE; the rest of the input is "
       "not read"},
      {"UTF-16 cut inside a character", InputEncoding::kUtf16Le, true, Utf16("ab", true) + "c",
       "ab", 1, "character 3: the input ends inside a UTF-16LE character"},
      {"UTF-16 named, without its mark", InputEncoding::kUtf16, true, Utf16("ab", true), "", 1,
       "no byte order mark, which UTF-16 begins with: give utf-16le or utf-16be"},
      {"a one-byte encoding named for UTF-8 with its mark", InputEncoding::kWindows1251, true,
       "\xEF\xBB\xBF"
       "code",
       "", 1,
       "the input begins with the byte order mark of UTF-8, not of Windows-1251: leave out "
       "--encoding"},
      {"UTF-8 named for UTF-16 with its mark", InputEncoding::kUtf8, true,
       std::string("\xFF\xFE"
                   "c\0",
                   4),
       "", 1,
       "the input begins with the byte order mark of UTF-16, not of UTF-8: leave out --encoding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t piece : {1, 3, 1 << 16}) {
      Transcoder t;
      t.source = InPieces(c.bytes, piece);
      t.encoding = c.encoding;
      t.named = c.named;
      // Starts as true, so that the false expected below can only come from ReadAll.
      bool ended_well = true;
      // The text before the fault must be handed out first and the failure told by a later call.
      // With the whole input in one piece, a -1 at once would lose the good characters before the
      // bad byte.
      EXPECT_EQ(ReadAll(&t, 1 << 16, &ended_well), c.given);
      EXPECT_FALSE(ended_well);
      EXPECT_TRUE(t.failed);
      EXPECT_EQ(t.fault_line, c.line);
      EXPECT_EQ(t.fault, c.fault);
      char byte[8];
      // Once failed, the transcoder stays failed: it does not resume after the bad bytes.
      EXPECT_EQ(ReadUtf8(&t, byte, sizeof(byte)), -1) << "the reading has ended";
    }
  }
}

TEST(Transcode, AFailingSourceIsTheCallersToTell) {
  // Both the encoding that is passed through as it is and one that is converted have to hand on
  // the failure of the source.
  for (InputEncoding encoding : {InputEncoding::kUtf8, InputEncoding::kCp866}) {
    int calls = 0;
    Transcoder t;
    t.source = [&calls](char* bytes, int64_t) -> int64_t {
      // The first call gives one byte and later ones fail, so the "a" already read must still come
      // out before the -1.
      if (++calls > 1) return -1;
      bytes[0] = 'a';
      return 1;
    };
    t.encoding = encoding;
    t.named = true;
    bool ended_well = true;
    EXPECT_EQ(ReadAll(&t, 64, &ended_well), "a");
    EXPECT_FALSE(ended_well);
    // failed is kept for bytes that do not fit their encoding. It stays false here, which lets the
    // caller tell a source that could not be read from a bad input.
    EXPECT_FALSE(t.failed);
  }
}

TEST(Transcode, NamesInAnySpelling) {
  struct Case {
    const char* name;
    InputEncoding encoding;
  };
  // Case, hyphens and underscores make no difference, and an encoding may have several names, as
  // cp1251 and WINDOWS_1251 do.
  const Case cases[] = {
      {"UTF-8", InputEncoding::kUtf8},         {"utf8", InputEncoding::kUtf8},
      {"cp1251", InputEncoding::kWindows1251}, {"WINDOWS_1251", InputEncoding::kWindows1251},
      {"Ibm866", InputEncoding::kCp866},       {"KOI8-R", InputEncoding::kKoi8R},
      {"utf-16", InputEncoding::kUtf16},       {"UTF16BE", InputEncoding::kUtf16Be}};
  for (const Case& c : cases) {
    InputEncoding encoding = InputEncoding::kUtf8;
    EXPECT_TRUE(EncodingNamed(c.name, &encoding)) << c.name;
    EXPECT_EQ(encoding, c.encoding) << c.name;
  }
  InputEncoding encoding;
  // A near miss is refused rather than matched to the closest name: koi8-u is not taken for
  // KOI8-R, and a bare 1251 lacks its prefix.
  for (const char* name : {"latin1", "koi8-u", "", "utf-32", "1251"}) {
    EXPECT_FALSE(EncodingNamed(name, &encoding)) << name;
  }
}

}  // namespace

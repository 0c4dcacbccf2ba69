// The whole-text conversion from UTF-8 to CP866, which checks its input 16 or 32 bytes at a
// time, and the blocks of 32 and 64 bytes that the rows read at once convert by, against the
// conversion that goes a character at a time: the same bytes, and the same refusals, by every
// instruction set that this processor has (text/isa.h), for every character and every malformed
// form at every place in a block and across two.
#include "text/cp866.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/csv/csv.h"
#include "text/isa.h"

namespace {

// What FromUtf8Prefix makes of text whole, or "refused" when it stops short.
std::string ByPrefix(std::string_view text) {
  std::string out(text.size() + 1, '\0');
  const cp866::Utf8Prefix p = cp866::FromUtf8Prefix(text, out.data());
  if (p.read != text.size()) return "refused";
  out.resize(p.written);
  return out;
}

// What FromUtf8Whole makes of text, or "refused", by the active instruction set.
std::string ByWhole(const std::string& text) {
  // Bytes after the text that FromUtf8Whole reads, none of which may count.
  const std::string padded = text + std::string(cp866::kFromUtf8WholeReadsPast, '\xBF');
  std::string out(text.size() + cp866::kFromUtf8WholeReadsPast, '\0');
  size_t written = 0;
  if (!cp866::FromUtf8Whole(std::string_view(padded).substr(0, text.size()), out.data(),
                            &written)) {
    return "refused";
  }
  out.resize(written);
  return out;
}

// A reader holding one row, its text and an LF, as ReadCsvRow leaves the bytes it has read; the
// delimiter is a semicolon, which none of the texts below holds. Its buffer is made once.
class OneRow {
 public:
  OneRow() {
    reader_.bytes = std::make_unique<char[]>(kMost + 2 + kCsvPastSentinel);
    reader_.capacity = kMost + 1;
    reader_.delimiter = ';';
    reader_.started = true;
    reader_.ended = true;
  }

  // text as one field of a row read at once by the active instruction set's kernels, or
  // "refused" where the row goes the usual way. REQUIRES: text.size() <= kMost.
  std::string ReadAtOnce(const std::string& text) {
    std::memcpy(reader_.bytes.get(), text.data(), text.size());
    reader_.bytes[text.size()] = '\n';
    // The sentinel after the bytes held, and bytes that must not count past it.
    reader_.bytes[text.size() + 1] = '\n';
    std::memset(reader_.bytes.get() + text.size() + 2, 0xBF, kCsvPastSentinel);
    reader_.size = text.size() + 1;
    reader_.pos = 0;
    if (!PeekCp866Row(&reader_, &row_)) return "refused";
    if (row_.field_count != 1 || row_.input_bytes != text.size() + 1) return "a wrong row";
    return std::string(row_.fields[0]);
  }

  static constexpr size_t kMost = 400;

 private:
  CsvReader reader_;
  Cp866Row row_;
};

// True when text is well formed and holds only ASCII, the Russian letters and "№".
bool OnlyRussian(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const Utf8Char u = DecodeUtf8(text.substr(i));
    if (u.kind != Utf8Char::kCharacter) return false;
    const char32_t c = u.c;
    if (!(c < 0x80 || (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451 || c == 0x2116)) {
      return false;
    }
    i += u.length;
  }
  return true;
}

// Every form put after 0 to 130 bytes of ASCII or of Cyrillic, and before a little more, so that
// it falls at every place of a block of 16, 32 or 64 and across the block after it.
TEST(FromUtf8Whole, AgreesWithTheCharacterAtATimeWay) {
  std::vector<std::string> forms = {
      "\x80",
      "\xBF",
      "\xC0\x80",
      "\xC1\xBF",
      "\xC2",
      "\xD0",
      "\xD0\x41",
      "\xD0\xD0\x90",
      "\xE0\x80\x80",
      "\xE0\x9F\xBF",
      "\xE2\x84",
      "\xE2\x84\x41",
      "\xED\xA0\x80",
      "\xF0\x9F\x98\x80",
      "\xF4\x8F\xBF\xBF",
      "\xF8\x88\x80\x80\x80",
      "\xFF",
      "\xFE",
      "\xD0\x90\xBF",
      "\xE2\x94\x80\x80",
  };
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string utf8;
    cp866::AppendUtf8(c, &utf8);
    uint8_t b = 0;
    // Every character CP866 has, and a sample of the others.
    if (cp866::FromUnicode(c, &b) || c % 97 == 0) forms.push_back(utf8);
  }
  int wrong = 0;
  OneRow row;
  const std::vector<Isa> isas = IsasHere();
  for (const std::string& form : forms) {
    for (const std::string_view pad : {std::string_view("a"), std::string_view("я")}) {
      for (size_t before = 0; before <= 130 && wrong < 10; ++before) {
        std::string text;
        for (size_t i = 0; i < before; i += pad.size()) text += pad;
        text += form;
        for (const std::string_view after : {"", "z", "ё 1", "№ 34, Школа"}) {
          const std::string whole = text + std::string(after);
          const std::string theirs = ByPrefix(whole);
          // A row read at once takes every such text and no other (a text without the bytes that
          // end its field or row).
          const std::string expected = OnlyRussian(whole) ? theirs : "refused";
          const bool has_marks = whole.find_first_of("\n\r\";") != std::string::npos;
          for (const Isa isa : isas) {
            const ScopedIsa active(isa);
            // Past 65 bytes only the blocks of 64 have places left to reach.
            if (before <= 65 && ByWhole(whole) != theirs) {
              ++wrong;
              ADD_FAILURE() << IsaName(isa) << ", " << testing::PrintToString(whole) << ": "
                            << testing::PrintToString(ByWhole(whole))
                            << " where the other way gives " << testing::PrintToString(theirs);
            }
            if (const std::string at_once = row.ReadAtOnce(whole);
                !has_marks && at_once != expected) {
              ++wrong;
              ADD_FAILURE() << IsaName(isa) << ", read at once, " << testing::PrintToString(whole)
                            << ": " << testing::PrintToString(at_once);
            }
          }
        }
      }
    }
  }
}

TEST(FromUtf8Whole, ConvertsALongMixedText) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Школа № 34 г. Москва, ул. Молодёжная; ║═╗ ";
  std::string letters;
  for (int i = 0; i < 20; ++i) letters += "Ёлка ёжик, Миронов Пётр Иванович 2003 ";
  for (const Isa isa : IsasHere()) {
    const ScopedIsa active(isa);
    for (const std::string& t : {text, letters}) {
      EXPECT_EQ(ByWhole(t), ByPrefix(t)) << IsaName(isa);
      EXPECT_NE(ByWhole(t), "refused") << IsaName(isa);
    }
    EXPECT_EQ(ByWhole(""), "");
  }
}

}  // namespace

#include "cli/encodings/translit.h"

#include <algorithm>
#include <iterator>

namespace {

struct Replacement {
  char32_t c;
  std::string_view by;  // CP866 bytes (in kExportLookAlikes, UTF-8)
};

// By code point, for the binary search. The Latin letters with marks that stand for one letter
// are in kLatinLetters below instead.
constexpr Replacement kLookAlikes[] = {
    {0x00A9, "(C)"},   // ©
    {0x00AB, "\""},    // «
    {0x00AD, ""},      // soft hyphen, which shows only where a line is broken
    {0x00AE, "(R)"},   // ®
    {0x00B4, "'"},     // ´
    {0x00BB, "\""},    // »
    {0x00C6, "AE"},    // Æ
    {0x00D7, "x"},     // ×
    {0x00DF, "ss"},    // ß
    {0x00E6, "ae"},    // æ
    {0x0132, "IJ"},    // Ĳ
    {0x0133, "ij"},    // ĳ
    {0x0149, "'n"},    // ŉ
    {0x0152, "OE"},    // Œ
    {0x0153, "oe"},    // œ
    {0x02BC, "'"},     // ʼ, the Ukrainian apostrophe
    {0x0406, "I"},     // І
    {0x0456, "i"},     // і
    {0x0490, "\x83"},  // Ґ as Г
    {0x0491, "\xA3"},  // ґ as г
    {0x2000, " "},     // en quad
    {0x2001, " "},     // em quad
    {0x2002, " "},     // en space
    {0x2003, " "},     // em space
    {0x2004, " "},     // three-per-em space
    {0x2005, " "},     // four-per-em space
    {0x2006, " "},     // six-per-em space
    {0x2007, " "},     // figure space
    {0x2008, " "},     // punctuation space
    {0x2009, " "},     // thin space
    {0x200A, " "},     // hair space
    {0x200B, ""},      // zero width space
    {0x200C, ""},      // zero width non-joiner
    {0x200D, ""},      // zero width joiner
    {0x200E, ""},      // left-to-right mark
    {0x200F, ""},      // right-to-left mark
    {0x2010, "-"},     // hyphen
    {0x2011, "-"},     // non-breaking hyphen
    {0x2012, "-"},     // figure dash
    {0x2013, "-"},     // en dash –
    {0x2014, "-"},     // em dash —
    {0x2015, "-"},     // horizontal bar ―
    {0x2018, "'"},     // ‘
    {0x2019, "'"},     // ’
    {0x201A, "'"},     // ‚
    {0x201B, "'"},     // ‛
    {0x201C, "\""},    // “
    {0x201D, "\""},    // ”
    {0x201E, "\""},    // „
    {0x201F, "\""},    // ‟
    {0x2022, "\xF9"},  // • as ∙
    {0x2026, "..."},   // …
    {0x202F, " "},     // narrow no-break space
    {0x2032, "'"},     // ′
    {0x2033, "\""},    // ″
    {0x2039, "'"},     // ‹
    {0x203A, "'"},     // ›
    {0x205F, " "},     // medium mathematical space
    {0x2060, ""},      // word joiner
    {0x20AC, "EUR"},   // €
    {0x2122, "TM"},    // ™
    {0x2212, "-"},     // minus sign
    {0x3000, " "},     // ideographic space
    {0xFEFF, ""},      // zero width no-break space (a byte order mark inside a text)
};

// U+00C0 to U+017F, each as its letter without its marks; a blank where that is not one letter.
constexpr char32_t kLatinFirst = 0x00C0;
constexpr std::string_view kLatinLetters =
    "AAAAAA CEEEEIIIIDNOOOOO OUUUUY  "   // C0
    "aaaaaa ceeeeiiiidnooooo ouuuuy y"   // E0
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"   // 100
    "GgGgHhHhIiIiIiIiIi  JjKkkLlLlLlL"   // 120
    "lLlNnNnNn NnOoOoOo  RrRrRrSsSsSs"   // 140
    "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";  // 160

}  // namespace

bool LookAlike(char32_t c, std::string_view* look_alike) {
  if (c >= kLatinFirst && c < kLatinFirst + kLatinLetters.size()) {
    const size_t at = c - kLatinFirst;
    if (kLatinLetters[at] != ' ') {
      *look_alike = kLatinLetters.substr(at, 1);
      return true;
    }
  }
  const auto* found =
      std::lower_bound(std::begin(kLookAlikes), std::end(kLookAlikes), c,
                       [](const Replacement& r, char32_t code) { return r.c < code; });
  if (found == std::end(kLookAlikes) || found->c != c) return false;
  *look_alike = found->by;
  return true;
}

namespace {

// By code point, for the binary search; UTF-8.
constexpr Replacement kExportLookAlikes[] = {
    {0x00A0, " "},  // no-break space
    {0x00A4, "*"},  // ¤
    {0x00B0, "o"},  // °
    {0x00B7, "."},  // ·
    {0x0404, "Е"},  // Є
    {0x0407, "I"},  // Ї
    {0x040E, "У"},  // Ў
    {0x0454, "е"},  // є
    {0x0457, "i"},  // ї
    {0x045E, "у"},  // ў
    {0x2116, "N"},  // №
    {0x2219, "."},  // ∙
    {0x221A, "V"},  // √
    {0x25A0, "#"},  // ■
};

}  // namespace

bool ExportLookAlike(char32_t c, std::string_view* look_alike) {
  // Box drawing: a line across as -, one up and down as |, a corner or a crossing as +.
  if (c >= 0x2500 && c <= 0x257F) {
    *look_alike = c == 0x2500 || c == 0x2550 ? "-" : c == 0x2502 || c == 0x2551 ? "|" : "+";
    return true;
  }
  // Block elements and shades.
  if (c >= 0x2580 && c <= 0x259F) {
    *look_alike = "#";
    return true;
  }
  const auto* found =
      std::lower_bound(std::begin(kExportLookAlikes), std::end(kExportLookAlikes), c,
                       [](const Replacement& r, char32_t code) { return r.c < code; });
  if (found == std::end(kExportLookAlikes) || found->c != c) return false;
  *look_alike = found->by;
  return true;
}

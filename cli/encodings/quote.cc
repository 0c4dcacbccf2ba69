#include "cli/encodings/quote.h"

#include <unictype.h>

#include <cstdint>
#include <cstdio>

#include "cli/language/language.h"
#include "text/cp866.h"

namespace {

// The controls that C names by a letter, and their letters.
constexpr std::string_view kNamedControls = "\a\b\t\n\v\f\r";
constexpr std::string_view kNamedEscapes = "abtnvfr";

void AppendHexByte(uint8_t b, std::string* out) {
  char code[8];
  std::snprintf(code, sizeof(code), "\\x%02x", b);
  out->append(code);
}

// The characters past ASCII that a terminal does not show as themselves: the C1 controls, the
// format characters (the bidirectional overrides and isolates U+202A..U+202E and U+2066..U+2069,
// the zero-width ones, the byte order mark U+FEFF, the soft hyphen), the line and paragraph
// separators U+2028 and U+2029, surrogates, private use and code points not assigned.
bool IsShownAsItself(char32_t c) {
  constexpr uint32_t kNotShown = UC_CATEGORY_MASK_Cc | UC_CATEGORY_MASK_Cf | UC_CATEGORY_MASK_Cs |
                                 UC_CATEGORY_MASK_Co | UC_CATEGORY_MASK_Cn | UC_CATEGORY_MASK_Zl |
                                 UC_CATEGORY_MASK_Zp;
  return !uc_is_general_category_withtable(static_cast<ucs4_t>(c), kNotShown);
}

void AppendCodePoint(char32_t c, std::string* out) {
  char code[16];
  if (c <= 0xFFFF) {
    std::snprintf(code, sizeof(code), "\\u%04x", static_cast<unsigned>(c));
  } else {
    std::snprintf(code, sizeof(code), "\\U%08x", static_cast<unsigned>(c));
  }
  out->append(code);
}

// Appends bytes with every control, DEL, malformed byte and character that is not shown as
// itself escaped; quote_marks also
// escapes the quote and the backslash, as inside a quoted text.
void AppendEscaped(std::string_view bytes, bool quote_marks, std::string* out) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b < 0x80) {
      ++i;
      const size_t named = kNamedControls.find(static_cast<char>(b));
      if (b == '"' || b == '\\') {
        if (quote_marks) out->push_back('\\');
        out->push_back(static_cast<char>(b));
      } else if (named != std::string_view::npos) {
        out->push_back('\\');
        out->push_back(kNamedEscapes[named]);
      } else if (b < 0x20 || b == 0x7F) {
        AppendHexByte(b, out);
      } else {
        out->push_back(static_cast<char>(b));
      }
      continue;
    }
    const size_t start = i;
    char32_t c = 0;
    if (!cp866::NextUtf8(bytes, &i, &c)) {
      for (size_t k = start; k < i; ++k) AppendHexByte(static_cast<uint8_t>(bytes[k]), out);
    } else if (!IsShownAsItself(c)) {
      AppendCodePoint(c, out);
    } else {
      out->append(bytes.substr(start, i - start));
    }
  }
}

}  // namespace

std::string Quoted(std::string_view bytes) {
  std::string out = "\"";
  AppendEscaped(bytes, /*quote_marks=*/true, &out);
  return out + "\"";
}

std::string QuotedStart(std::string_view bytes, size_t max_characters) {
  size_t end = 0;
  for (size_t n = 0; n < max_characters && end < bytes.size(); ++n) {
    char32_t c = 0;
    cp866::NextUtf8(bytes, &end, &c);
  }
  if (end >= bytes.size()) return Quoted(bytes);
  return Quoted(bytes.substr(0, end)) + "...";
}

std::string ShownName(std::string_view name) {
  std::string plain;
  AppendEscaped(name, /*quote_marks=*/true, &plain);
  const bool bare = plain == name && !name.empty() && name.front() != ' ' && name.back() != ' ';
  return bare ? std::string(name) : Quoted(name);
}

std::string Printable(std::string_view text) {
  std::string out;
  AppendEscaped(text, /*quote_marks=*/false, &out);
  return out;
}

std::string LineForPeople(std::string_view text) { return ForPeople(Printable(text)) + "\n"; }

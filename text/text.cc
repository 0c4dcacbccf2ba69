/*
 * Works byte by byte on CP866 text, keeping no state between calls. Three functions rest on
 * another one here: PadToWidth on AppendPadded, TextNumber on ParseNumber, and FoldForSearch on
 * UpperCp866, so a change to the inner one shows in both.
 */
#include "text/text.h"

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A negative n passed on as the size would turn into a huge unsigned count.
std::string RepeatChar(char c, int n) { return std::string(n > 0 ? n : 0, c); }

void AppendPadded(std::string_view s, int width, std::string* out) {
  // A zero or negative width becomes 0, so nothing is appended.
  size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  if (s.size() >= w) {
    out->append(s.substr(0, w));
  } else {
    out->append(s);
    out->append(w - s.size(), ' ');
  }
}

std::string PadToWidth(std::string_view s, int width) {
  std::string out;
  AppendPadded(s, width, &out);
  return out;
}

std::string NumberText(int64_t n) { return std::to_string(n); }

bool ParseNumber(std::string_view token, int32_t* value) {
  size_t i = 0;
  bool negative = false;
  // The sign comes before '$': "-$10" gives -16, while "$-10" fails at the '-'.
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  int base = 10;
  if (i < token.size() && token[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == token.size()) return false;
  // The magnitude may reach 2^31 only for a negative number.
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t magnitude = 0;
  for (; i < token.size(); ++i) {
    char c = token[i];
    int digit = c >= '0' && c <= '9'                 ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
    if (digit < 0) return false;
    magnitude = magnitude * base + digit;
    // Checked after each digit, so magnitude is at most 2^31 before the next multiplication and
    // int64_t cannot overflow, however long the token.
    if (magnitude > limit) return false;
  }
  *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return true;
}

int32_t TextNumber(std::string_view s) {
  size_t start = s.find_first_not_of(' ');
  int32_t value = 0;
  // Only leading blanks are skipped, so "12 " gives 0.
  if (start == std::string_view::npos || !ParseNumber(s.substr(start), &value)) return 0;
  return value;
}

std::string UpperCp866(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    auto b = static_cast<uint8_t>(ch);
    if ((b >= 0x61 && b <= 0x7A) || (b >= 0xA0 && b <= 0xAF)) {
      ch = static_cast<char>(b - 0x20);
    } else if (b >= 0xE0 && b <= 0xEF) {
      // The small letters lie in two runs: A0..AF drops by 0x20 to 80..8F, but E0..EF by 0x50 to
      // 90..9F.
      ch = static_cast<char>(b - 0x50);
    }
  }
  return out;
}

std::string FoldForSearch(std::string_view s) {
  constexpr char kCapitalYo = '\xF0';
  constexpr char kSmallYo = '\xF1';
  constexpr char kCapitalYe = '\x85';
  std::string out = UpperCp866(s);
  for (char& ch : out) {
    // UpperCp866 leaves F1 alone, so both forms are tested here.
    if (ch == kCapitalYo || ch == kSmallYo) ch = kCapitalYe;
  }
  return out;
}

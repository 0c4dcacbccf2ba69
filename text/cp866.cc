#include "text/cp866.h"

namespace cp866 {

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string ToUtf8(std::string_view cp866_text) {
  std::string out;
  out.reserve(cp866_text.size() * 2);
  for (char ch : cp866_text) AppendUtf8(ToUnicode(static_cast<uint8_t>(ch)), &out);
  return out;
}

bool NextUtf8(std::string_view text, size_t* i, char32_t* c) {
  const auto lead = static_cast<uint8_t>(text[*i]);
  const size_t length = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  bool whole = length != 0 && *i + length <= text.size();
  for (size_t k = 1; whole && k < length; ++k) {
    const auto next = static_cast<uint8_t>(text[*i + k]);
    whole = (next & 0xC0) == 0x80;
    value = (value << 6) | (next & 0x3F);
  }
  *i += whole ? length : 1;
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (!whole || value < kLeast[length] || (value >= 0xD800 && value <= 0xDFFF) ||
      value > 0x10FFFF) {
    return false;
  }
  *c = value;
  return true;
}

std::string FromUtf8(std::string_view utf8_text) {
  std::string out;
  size_t i = 0;
  while (i < utf8_text.size()) {
    char32_t c = 0;
    uint8_t b = '?';
    if (!NextUtf8(utf8_text, &i, &c) || !FromUnicode(c, &b)) b = '?';
    out.push_back(static_cast<char>(b));
  }
  return out;
}

}  // namespace cp866

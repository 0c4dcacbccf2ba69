#include "text/cp866.h"

namespace cp866 {

char* PutUtf8(std::string_view cp866_text, char* out) {
  for (char ch : cp866_text) out = PutUtf8(static_cast<uint8_t>(ch), out);
  return out;
}

void AppendAsUtf8(std::string_view cp866_text, std::string* out) {
  const size_t at = out->size();
  out->resize(at + kMaxUtf8PerByte * cp866_text.size());
  char* const start = out->data() + at;
  out->resize(at + (PutUtf8(cp866_text, start) - start));
}

std::string ToUtf8(std::string_view cp866_text) {
  std::string out;
  AppendAsUtf8(cp866_text, &out);
  return out;
}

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

bool NextUtf8(std::string_view text, size_t* i, char32_t* c) {
  const Utf8Char u = DecodeUtf8(text.substr(*i));
  *i += u.length;
  if (u.kind != Utf8Char::kCharacter) return false;
  *c = u.c;
  return true;
}

Utf8Prefix FromUtf8Prefix(std::string_view utf8_text, char* out) {
  size_t i = 0;
  char* at = out;
  while (i < utf8_text.size()) {
    const auto lead = static_cast<uint8_t>(utf8_text[i]);
    if (lead < 0x80) {
      *at++ = static_cast<char>(lead);
      ++i;
      continue;
    }
    const Utf8Char u = DecodeUtf8(utf8_text.substr(i));
    uint8_t b = 0;
    if (u.kind != Utf8Char::kCharacter || !FromUnicode(u.c, &b)) break;
    *at++ = static_cast<char>(b);
    i += u.length;
  }
  return {i, static_cast<size_t>(at - out)};
}

std::string FromUtf8(std::string_view utf8_text) {
  std::string out(utf8_text.size(), '\0');
  size_t read = 0;
  size_t written = 0;
  while (true) {
    const Utf8Prefix prefix = FromUtf8Prefix(utf8_text.substr(read), out.data() + written);
    read += prefix.read;
    written += prefix.written;
    if (read == utf8_text.size()) break;
    // A malformed form or a character CP866 lacks: one '?' for it, then on past it.
    out[written++] = '?';
    read += DecodeUtf8(utf8_text.substr(read)).length;
  }
  out.resize(written);
  return out;
}

}  // namespace cp866

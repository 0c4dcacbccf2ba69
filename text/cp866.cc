#include "text/cp866.h"

#include <bit>

namespace cp866 {

namespace {

// A step of FromUtf8Whole over the pair of bytes b0 b1 (b0 in the low byte of the index): the
// CP866 bytes it gives in the low two bytes, then how many bytes of UTF-8 it takes and how many
// of CP866 it gives, and what it found.
constexpr int kTakesShift = 16;  // 2 bits
constexpr int kGivesShift = 18;  // 2 bits
constexpr uint32_t kBad = uint32_t{1} << 20;        // malformed, or a character CP866 lacks
constexpr uint32_t kThreeBytes = uint32_t{1} << 21;  // b0 begins a character of three bytes
constexpr uint32_t kTwoBytes = uint32_t{1} << 22;    // b0 b1 are one character

consteval uint32_t PairStep(uint8_t b0, uint8_t b1) {
  const auto step = [](uint32_t bytes, uint32_t takes, uint32_t gives) {
    return bytes | takes << kTakesShift | gives << kGivesShift;
  };
  if (b0 < 0x80) return b1 < 0x80 ? step(b0 | uint32_t{b1} << 8, 2, 2) : step(b0, 1, 1);
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    uint8_t b = 0;
    if ((b1 & 0xC0) != 0x80 || !FromUnicode(char32_t{b0 & 0x1Fu} << 6 | (b1 & 0x3Fu), &b)) {
      return step(0, 1, 0) | kBad;
    }
    return step(b, 2, 1) | kTwoBytes;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) return kThreeBytes;
  // A continuation byte, an overlong lead, or a character past U+FFFF.
  return step(0, 1, 0) | kBad;
}

consteval std::array<uint32_t, 65536> MakePairSteps() {
  std::array<uint32_t, 65536> steps{};
  for (int pair = 0; pair < 65536; ++pair) {
    steps[pair] = PairStep(static_cast<uint8_t>(pair & 0xFF), static_cast<uint8_t>(pair >> 8));
  }
  return steps;
}
constexpr std::array<uint32_t, 65536> kPairSteps = MakePairSteps();

// The character of three bytes at in, before end, as CP866 in *b; false when it is malformed or
// CP866 lacks it.
bool ThreeBytes(const uint8_t* in, const uint8_t* end, uint8_t* b) {
  if (end - in < 3) return false;
  const Utf8Char u = DecodeUtf8({reinterpret_cast<const char*>(in), 3});
  return u.kind == Utf8Char::kCharacter && FromUnicode(u.c, b);
}

}  // namespace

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

bool FromUtf8Whole(std::string_view utf8_text, char* out, size_t* written) {
  static_assert(std::endian::native == std::endian::little, "a step's bytes are stored as they are");
  const auto* in = reinterpret_cast<const uint8_t*>(utf8_text.data());
  const uint8_t* const end = in + utf8_text.size();
  char* at = out;
  uint32_t found = 0;
  uint32_t step = 0;
  while (in < end) {
    uint16_t pair;
    std::memcpy(&pair, in, sizeof(pair));  // may be the byte after the text too
    step = kPairSteps[pair];
    if ((step & kThreeBytes) != 0) [[unlikely]] {
      uint8_t b = 0;
      if (!ThreeBytes(in, end, &b)) return false;
      *at++ = static_cast<char>(b);
      in += 3;
      continue;
    }
    std::memcpy(at, &step, 2);
    at += (step >> kGivesShift) & 3;
    in += (step >> kTakesShift) & 3;
    found |= step;
  }
  // A last step that took the byte after the text: two of one byte each gave one too many; a
  // character of two bytes was cut at the end of the text.
  const auto over = static_cast<size_t>(in - end);
  if (((found & kBad) | (over * (step & kTwoBytes))) != 0) return false;
  *written = static_cast<size_t>(at - over - out);
  return true;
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

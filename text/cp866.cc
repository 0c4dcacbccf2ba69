/*
 * Converts text between CP866 and UTF-8. Towards UTF-8, each byte is spelled into a buffer sized
 * for the worst case, which is then trimmed. From UTF-8, FromUtf8Prefix goes a character at a time
 * and stops at the first it cannot convert; FromUtf8 resumes after each such stop with a '?',
 * while FromUtf8Whole refuses the text and may use vector blocks chosen by the active instruction
 * set.
 */
#include "text/cp866.h"

#include <algorithm>
#include <cstring>

#include "text/isa.h"
#include "text/scan_avx2.h"
#include "text/scan_ssse3.h"

namespace cp866 {

namespace {

#if defined(__x86_64__)
using internal::kLacks;

// Converts as FromUtf8Whole does, 16 bytes at a time with SSSE3 (scan::ssse3::Utf8Block16).
[[gnu::target("ssse3,popcnt")]] bool WholeBySsse3(std::string_view utf8_text, char* out,
                                                  size_t* written) {
  const auto* in = reinterpret_cast<const uint8_t*>(utf8_text.data());
  const size_t size = utf8_text.size();
  scan::ssse3::Utf8State s{out};
  for (size_t base = 0; base < size; base += 16) {
    if (!scan::ssse3::Utf8Block16(in + base, std::min<size_t>(16, size - base), size - base, &s)) {
      return false;
    }
  }
  // A carry left after the last block means the text ended inside a character. Lacking characters
  // are looked for only here, so out may already hold bytes of a text that is refused.
  if (s.carry != 0 || (s.lacks & kLacks) != 0) return false;
  *written = static_cast<size_t>(s.at - out);
  return true;
}

// Converts as WholeBySsse3 does, 32 bytes at a time with AVX2 where those are ASCII, the Russian
// letters and "№" (scan::avx2::RussianBlock32), otherwise as two blocks of 16; the last 16 bytes or
// fewer take one block of 16.
[[gnu::target("avx2,popcnt")]] bool WholeByAvx2(std::string_view utf8_text, char* out,
                                                size_t* written) {
  using scan::ssse3::Utf8Block16;
  const auto* in = reinterpret_cast<const uint8_t*>(utf8_text.data());
  const size_t size = utf8_text.size();
  scan::ssse3::Utf8State s{out};
  size_t base = 0;
  // Runs while more than 16 bytes remain, so n is 17 to 32: 40 bytes take one round and leave 8
  // for the block below, while 20 are finished in one round.
  for (; base + 16 < size; base += 32) {
    const size_t n = std::min<size_t>(32, size - base);
    const uint8_t* const chunk = in + base;
    scan::RussianState<uint32_t> block;
    block.carry = s.carry;
    // The mask has a bit for each byte of the text, 0xFFFFF for n = 20; 32 is set apart because
    // shifting by the full width is undefined. The block works on a copy of the carry, so when it
    // declines, s is unchanged and the blocks of 16 redo the same bytes from the same place.
    if (scan::avx2::RussianBlock32(chunk, n == 32 ? ~0u : (1u << n) - 1, s.at, &block)) {
      s.carry = block.carry;
      // Each character that starts in the block gives one CP866 byte.
      s.at += __builtin_popcount(block.starts);
      continue;
    }
    const size_t first = std::min<size_t>(16, n);
    if (!Utf8Block16(chunk, first, size - base, &s)) return false;
    if (n > 16 && !Utf8Block16(chunk + 16, n - 16, size - base - 16, &s)) return false;
  }
  // base may have stepped past size in the last round, so it is compared before the subtraction.
  if (base < size && !Utf8Block16(in + base, size - base, size - base, &s)) return false;
  if (s.carry != 0 || (s.lacks & kLacks) != 0) return false;
  *written = static_cast<size_t>(s.at - out);
  return true;
}
#endif

}  // namespace

char* PutUtf8(std::string_view cp866_text, char* out) {
  for (char ch : cp866_text) out = PutUtf8(static_cast<uint8_t>(ch), out);
  return out;
}

void AppendAsUtf8(std::string_view cp866_text, std::string* out) {
  const size_t at = out->size();
  out->resize(at + kMaxUtf8PerByte * cp866_text.size());
  // Taken after the resize, which may move the string's storage; for the same reason cp866_text
  // must not view *out.
  char* const start = out->data() + at;
  out->resize(at + (PutUtf8(cp866_text, start) - start));
}

std::string ToUtf8(std::string_view cp866_text) {
  std::string out;
  AppendAsUtf8(cp866_text, &out);
  return out;
}

// c must be a Unicode character other than a surrogate, as nothing here checks it. For example,
// U+2116 takes the three-byte branch and gives E2 84 96.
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

// Steps *i past a malformed form too, so a loop over the text still advances; *c is set only on
// true.
bool NextUtf8(std::string_view text, size_t* i, char32_t* c) {
  const Utf8Char u = DecodeUtf8(text.substr(*i));
  *i += u.length;
  if (u.kind != Utf8Char::kCharacter) return false;
  *c = u.c;
  return true;
}

// out needs at most utf8_text.size() bytes, since each character takes at least one byte and gives
// exactly one. The read count always ends on a character boundary.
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

// *written counts only when the result is true: the block ways leave it unset on refusal. AVX-512
// shares the AVX2 way here.
bool FromUtf8Whole(std::string_view utf8_text, char* out, size_t* written) {
  switch (ActiveIsa()) {
#if defined(__x86_64__)
    case Isa::kAvx512:
    case Isa::kAvx2:
      return WholeByAvx2(utf8_text, out, written);
    case Isa::kSsse3:
      return WholeBySsse3(utf8_text, out, written);
#endif
    default:
      break;
  }
  const Utf8Prefix prefix = FromUtf8Prefix(utf8_text, out);
  *written = prefix.written;
  return prefix.read == utf8_text.size();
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
    // The decoder's length sets how many '?' appear: "€" is one form and gives one, but its first
    // two bytes alone are passed singly and give two. Each '?' uses up at least one input byte, so
    // out never overflows.
    read += DecodeUtf8(utf8_text.substr(read)).length;
  }
  out.resize(written);
  return out;
}

}  // namespace cp866

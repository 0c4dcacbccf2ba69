#include "cli/csv/csv_out.h"

#include <array>
#include <bit>
#include <cstring>

#include "text/cp866.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "the tables' words are stored as they are written");

// For a CSV field of CP866 text written as UTF-8 two bytes at a time: for every pair of bytes
// (the first in the low byte of the index), the UTF-8 of both in the low six bytes of a word, in
// the order they are written; in byte 6 the bit kQuoted when either byte makes the field quoted
// (a comma, a quote, CR or LF) and kQuote when either is a quote; in byte 7 their length. No
// other CP866 byte gives a UTF-8 byte below 128, so that the test is made on the CP866 bytes.
constexpr uint64_t kQuoted = uint64_t{1} << 48;
constexpr uint64_t kQuote = uint64_t{1} << 49;
constexpr int kLengthShift = 56;

consteval uint64_t WordOf(uint8_t b) {
  const cp866::Utf8OfByte& u = cp866::kUtf8Of[b];
  uint64_t w = 0;
  for (int k = u.length - 1; k >= 0; --k) w = w << 8 | static_cast<uint8_t>(u.bytes[k]);
  w |= uint64_t{u.length} << kLengthShift;
  if (b == ',' || b == '"' || b == '\r' || b == '\n') w |= kQuoted;
  if (b == '"') w |= kQuote;
  return w;
}

struct Utf8Words {
  uint64_t one[256];    // of a byte alone
  uint64_t two[65536];  // of a pair
};

consteval Utf8Words MakeUtf8Words() {
  Utf8Words words{};
  for (int b = 0; b < 256; ++b) words.one[b] = WordOf(static_cast<uint8_t>(b));
  constexpr uint64_t kBytes = (uint64_t{1} << 48) - 1;
  constexpr uint64_t kFlags = uint64_t{0xFF} << 48;
  for (int pair = 0; pair < 65536; ++pair) {
    const uint64_t first = words.one[pair & 0xFF];
    const uint64_t second = words.one[pair >> 8];
    const uint64_t first_length = first >> kLengthShift;
    const uint64_t length = first_length + (second >> kLengthShift);
    words.two[pair] = (first & kBytes) | (second & kBytes) << (8 * first_length) |
                      ((first | second) & kFlags) | length << kLengthShift;
  }
  return words;
}
constexpr Utf8Words kUtf8Words = MakeUtf8Words();

// The field of text, written as UTF-8 from out up to at without quotes, put in quotes, every
// quote doubled when has_quote; returns its end. Out of line: most fields need none.
[[gnu::noinline]] char* Quote(std::string_view text, bool has_quote, char* out, char* at) {
  if (!has_quote) {
    std::memmove(out + 1, out, at - out);
    *out = '"';
    at[1] = '"';
    return at + 2;
  }
  at = out;
  *at++ = '"';
  for (const char c : text) {
    if (c == '"') *at++ = '"';
    at = cp866::PutUtf8(static_cast<uint8_t>(c), at);
  }
  *at++ = '"';
  return at;
}

// Writes the text field of capacity kCapacity whose length byte is at field as a CSV field of
// UTF-8 at out, quoted when it must be, and returns its end. Without a branch on the text's
// length, whose end a branch would mostly mispredict: every pair of the field's capacity is
// written, each at the end of the one before, and the end after the pairs of the text (and its
// last byte, when odd) is taken. REQUIRES: field readable for 2 + kCapacity bytes; room at out
// for 3 bytes a byte of the capacity and 10 more.
template <int kCapacity>
[[gnu::always_inline]] inline char* PutText(const uint8_t* field, char* out) {
  constexpr int kPairs = (kCapacity + 1) / 2;
  const unsigned length = field[0] <= kCapacity ? field[0] : kCapacity;
  char* ends[kPairs + 1];
  uint64_t seens[kPairs + 1];
  char* at = out;
  uint64_t seen = 0;
  ends[0] = at;
  seens[0] = 0;
#pragma GCC unroll 16
  for (int i = 0; i < kPairs; ++i) {
    uint16_t pair;
    std::memcpy(&pair, field + 1 + size_t{2} * i, sizeof(pair));
    const uint64_t w = kUtf8Words.two[pair];
    std::memcpy(at, &w, sizeof(w));
    at += w >> kLengthShift;
    seen |= w;
    ends[i + 1] = at;
    seens[i + 1] = seen;
  }
  // The pair after the whole ones began with the last byte of an odd text: its UTF-8 stands
  // first there.
  const uint64_t odd = -static_cast<uint64_t>(length & 1);
  const uint64_t last = kUtf8Words.one[field[length]] & odd;
  at = ends[length / 2] + (last >> kLengthShift);
  seen = seens[length / 2] | last;
  if ((seen & kQuoted) == 0) return at;
  const std::string_view text(reinterpret_cast<const char*>(field + 1), length);
  return Quote(text, (seen & kQuote) != 0, out, at);
}

// "0000" to "9999", four bytes each.
consteval std::array<char, 40000> MakeDigits() {
  std::array<char, 40000> digits{};
  for (int i = 0; i < 10000; ++i) {
    digits[size_t{4} * i] = static_cast<char>('0' + i / 1000);
    digits[4 * i + 1] = static_cast<char>('0' + i / 100 % 10);
    digits[4 * i + 2] = static_cast<char>('0' + i / 10 % 10);
    digits[4 * i + 3] = static_cast<char>('0' + i % 10);
  }
  return digits;
}
constexpr std::array<char, 40000> kDigits = MakeDigits();

// Writes n in decimal at out and returns the end, one to five digits; up to four bytes after
// them may be overwritten.
[[gnu::always_inline]] inline char* PutDecimal(uint16_t n, char* out) {
  if (n >= 10000) {
    const unsigned high = n / 10000u;
    *out = static_cast<char>('0' + high);
    std::memcpy(out + 1, &kDigits[size_t{4} * (n - high * 10000u)], 4);
    return out + 5;
  }
  uint32_t four;
  std::memcpy(&four, &kDigits[size_t{4} * n], 4);
  const int length = n >= 1000 ? 4 : n >= 100 ? 3 : n >= 10 ? 2 : 1;
  four >>= 8 * (4 - length);  // the leading zeros left out
  std::memcpy(out, &four, 4);
  return out + length;
}

}  // namespace

char* PutRecordRow(const Applicant& record, bool with_deleted, bool deleted, char* out) {
  // A copy with room after it, which the texts' pairs may read past the record's end.
  uint8_t b[kApplicantSize + 32];
  std::memcpy(b, record.bytes, kApplicantSize);
  std::memset(b + kApplicantSize, 0, sizeof(b) - kApplicantSize);
  out = PutDecimal(GetNumber(record, Code), out);
  *out++ = ',';
  out = PutText<SecName.capacity>(b + SecName.offset, out);
  *out++ = ',';
  out = PutText<FirstName.capacity>(b + FirstName.offset, out);
  *out++ = ',';
  out = PutText<Patronymic.capacity>(b + Patronymic.offset, out);
  *out++ = ',';
  out = PutDecimal(GetNumber(record, Birth), out);
  *out++ = ',';
  out = PutText<School.capacity>(b + School.offset, out);
  *out++ = ',';
  out = PutDecimal(GetNumber(record, Fin), out);
  *out++ = ',';
  out = PutText<Address.capacity>(b + Address.offset, out);
  *out++ = ',';
  *out++ = GetFlag(record, Medal) != 0 ? '1' : '0';
  *out++ = ',';
  out = PutText<Speciality.capacity>(b + Speciality.offset, out);
  if (with_deleted) {
    *out++ = ',';
    *out++ = deleted ? '1' : '0';
  }
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

/*
 * Converts text between the supported encodings and UTF-8 through iconv: input as a stream of
 * pieces, output one text at a time. The reading side settles the encoding from the name given and
 * the byte order mark at its first call, then either passes UTF-8 through or converts it, keeping
 * the line, character and byte offset for fault messages. The writing side first opens an encoder,
 * which learns which CP866 characters the target has; texts can then be checked against that
 * table, and encoded with replacements for what is lacking.
 */
#include "cli/encodings/transcode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "cli/encodings/quote.h"
#include "cli/encodings/translit.h"
#include "cli/language/language.h"
#include "text/cp866.h"

namespace {

struct EncodingEntry {
  InputEncoding encoding;
  std::string_view name;        // for messages
  const char* iconv_name;       // as glibc's iconv knows it
  std::string_view spelled[2];  // lower case, without hyphens
  bool one_byte;                // every character one byte
};

constexpr EncodingEntry kEncodings[] = {
    {InputEncoding::kUtf8, "UTF-8", "UTF-8", {"utf8", ""}, false},
    {InputEncoding::kWindows1251, "Windows-1251", "WINDOWS-1251", {"windows1251", "cp1251"}, true},
    {InputEncoding::kCp866, "CP866", "CP866", {"cp866", "ibm866"}, true},
    {InputEncoding::kKoi8R, "KOI8-R", "KOI8-R", {"koi8r", ""}, true},
    {InputEncoding::kUtf16, "UTF-16", "UTF-16", {"utf16", ""}, false},
    {InputEncoding::kUtf16Le, "UTF-16LE", "UTF-16LE", {"utf16le", ""}, false},
    {InputEncoding::kUtf16Be, "UTF-16BE", "UTF-16BE", {"utf16be", ""}, false},
};

// The fallback to the first entry, UTF-8, is reached only by a value that has no entry in the
// table, so a new encoding needs its entry there.
const EncodingEntry& SpecOf(InputEncoding encoding) {
  for (const EncodingEntry& entry : kEncodings) {
    if (entry.encoding == encoding) return entry;
  }
  return kEncodings[0];
}

constexpr int64_t kPieceSize = int64_t{64} * 1024;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

// Nothing here clears failed again, so once it is set every later ReadUtf8 returns -1 and the
// first fault's line and text stay.
int64_t Fail(Transcoder* t, int64_t line, std::string reason) {
  t->failed = true;
  t->fault_line = line;
  t->fault = std::move(reason);
  return -1;
}

// Reads more of the source after the bytes not yet converted. False at the end of the input or
// when the source fails.
bool Refill(Transcoder* t) {
  if (t->in_ended) return false;
  // Drops what is converted and keeps the rest in front of the new piece, so that a character cut
  // at the end of one piece is completed by the next.
  t->in.erase(0, t->in_pos);
  t->in_pos = 0;
  const size_t had = t->in.size();
  t->in.resize(had + kPieceSize);
  const int64_t n = t->source(t->in.data() + had, kPieceSize);
  // Shrinks to what the source really gave; -1 counts as no bytes, so the leftover bytes stay
  // intact.
  t->in.resize(had + static_cast<size_t>(std::max<int64_t>(n, 0)));
  if (n > 0) return true;
  t->in_ended = true;
  t->source_failed = n < 0;
  return false;
}

// The byte order mark that the input begins with, if any: the name of its encoding.
std::string_view MarkOf(std::string_view head) {
  if (head.substr(0, kUtf8Mark.size()) == kUtf8Mark) return "UTF-8";
  if (head.substr(0, 2) == kUtf16LeMark || head.substr(0, 2) == kUtf16BeMark) return "UTF-16";
  return "";
}

// Reads the first bytes and settles what the input is read as. False when it cannot be read so.
bool Start(Transcoder* t) {
  t->started = true;
  // A source may give fewer bytes than asked for, so this reads on until the longest mark, 3
  // bytes, could be recognised or the input ends.
  while (t->in.size() < kUtf8Mark.size() && Refill(t)) {
  }
  // When some bytes came before the source failed, they are still worked on, and the failure shows
  // in a later read.
  if (t->source_failed && t->in.empty()) return false;
  const std::string_view head(t->in);
  const std::string_view mark = MarkOf(head);
  InputEncoding as = t->encoding;
  // A UTF-16 mark decides the byte order unless another encoding was named. It is stepped over
  // here, so offset starts at 2 to keep byte positions true to the input.
  if (mark == "UTF-16" && (!t->named || t->encoding == InputEncoding::kUtf16)) {
    as = head.substr(0, 2) == kUtf16LeMark ? InputEncoding::kUtf16Le : InputEncoding::kUtf16Be;
    t->in_pos = 2;
    t->offset = 2;
  } else if (as == InputEncoding::kUtf16) {
    Fail(t, 1, Tr("no byte order mark, which UTF-16 begins with: give utf-16le or utf-16be"));
    return false;
  } else if (t->named && !mark.empty() &&
             (SpecOf(as).one_byte || (as == InputEncoding::kUtf8 && mark == "UTF-16"))) {
    // Read as the encoding named, the mark would only make the first column's name unknown.
    Fail(t, 1,
         Tr("the input begins with the byte order mark of %s, not of %s: leave out --encoding",
            mark, EncodingName(as)));
    return false;
  }
  t->reading_as = as;
  // UTF-8 is passed on without a check or a count, and a UTF-8 mark stays at the front of what is
  // given out.
  if (as == InputEncoding::kUtf8) {
    t->passing_through = true;
    return true;
  }
  t->conversion.cd = iconv_open("UTF-8", SpecOf(as).iconv_name);
  if (t->conversion.cd == reinterpret_cast<iconv_t>(-1)) {
    Fail(t, 1,
         Tr("the C library cannot convert from %s (%s)", EncodingName(as), std::strerror(errno)));
    return false;
  }
  return true;
}

// Moves line and character over the UTF-8 bytes given out: LF, CR LF and a CR alone each end a
// line, as the CSV reader has them.
void Count(Transcoder* t, const char* from, const char* to) {
  for (; from < to; ++from) {
    const auto b = static_cast<uint8_t>(*from);
    if (b == '\r' || (b == '\n' && !t->after_cr)) {
      ++t->line;
      // Continuation bytes, 10xxxxxx, are left out, so a character of several UTF-8 bytes counts
      // once.
      t->character = 1;
    } else if (b != '\n' && (b & 0xC0) != 0x80) {
      ++t->character;
    }
    t->after_cr = b == '\r';
  }
}

// The fault of a byte (a UTF-16 unit: two) at the position that is not of the encoding.
std::string BadByte(const Transcoder* t) {
  const bool one_byte = SpecOf(t->reading_as).one_byte;
  // Fewer than two bytes may be left in the input, so n is limited to what is there; it also picks
  // the singular or plural message.
  const size_t n = std::min<size_t>(one_byte ? 1 : 2, t->in.size() - t->in_pos);
  std::string bytes;
  for (size_t i = 0; i < n; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof(hex), "%s0x%02X", i > 0 ? " " : "",
                  static_cast<uint8_t>(t->in[t->in_pos + i]));
    bytes += hex;
  }
  const std::string_view name = EncodingName(t->reading_as);
  return TrN(
      "character %lld (byte %lld of the input): %s is not %s; the rest of the input is not "
      "read",
      "character %lld (byte %lld of the input): %s are not %s; the rest of the input is not "
      "read",
      static_cast<int64_t>(n), t->character, t->offset + 1, bytes, name);
}

}  // namespace

// Hyphens, underscores and ASCII case do not matter: "KOI8-R" and "koi8_r" both become "koi8r".
// *encoding is left alone when the name is unknown.
bool EncodingNamed(std::string_view name, InputEncoding* encoding) {
  std::string plain;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    plain.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  for (const EncodingEntry& entry : kEncodings) {
    for (std::string_view spelled : entry.spelled) {
      // The empty test keeps a name made only of hyphens, which leaves plain empty, from matching
      // an empty spelling.
      if (!spelled.empty() && spelled == plain) {
        *encoding = entry.encoding;
        return true;
      }
    }
  }
  return false;
}

std::string_view EncodingName(InputEncoding encoding) { return SpecOf(encoding).name; }

// iconv_open gives this value when it fails, and such a descriptor must not be closed.
Conversion::~Conversion() {
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

// Returns the number of bytes given, 0 at the end and -1 on failure. When converting, size must
// have room for a whole UTF-8 character, up to 4 bytes: if not even one fits, the result is 0,
// which reads as the end.
int64_t ReadUtf8(Transcoder* t, char* bytes, int64_t size) {
  if (t->failed) return -1;
  if (!t->started && !Start(t)) return -1;
  if (t->passing_through) {
    // The bytes that Start read to look for a mark go out first; after them the source fills the
    // caller's buffer directly.
    if (t->in_pos < t->in.size()) {
      const size_t n = std::min(t->in.size() - t->in_pos, static_cast<size_t>(size));
      std::copy_n(t->in.data() + t->in_pos, n, bytes);
      t->in_pos += n;
      return static_cast<int64_t>(n);
    }
    if (t->in_ended) return t->source_failed ? -1 : 0;
    const int64_t n = t->source(bytes, size);
    if (n <= 0) {
      t->in_ended = true;
      t->source_failed = n < 0;
    }
    return n;
  }
  char* out = bytes;
  size_t out_left = static_cast<size_t>(size);
  bool need_more = t->in_pos == t->in.size();
  for (;;) {
    if (need_more) {
      need_more = false;
      if (!Refill(t)) {
        if (t->source_failed) break;
        if (t->in_pos < t->in.size()) {
          Fail(t, t->line,
               Tr("character %lld: the input ends inside a %s character", t->character,
                  EncodingName(t->reading_as)));
        }
        break;
      }
    }
    // Taken anew in each round, because Refill may move the buffer of t->in.
    char* in = t->in.data() + t->in_pos;
    size_t in_left = t->in.size() - t->in_pos;
    char* const out_before = out;
    const size_t done = iconv(t->conversion.cd, &in, &in_left, &out, &out_left);
    // Saved at once, before another call can change errno.
    const int error = errno;
    const auto used = static_cast<size_t>(in - (t->in.data() + t->in_pos));
    t->in_pos += used;
    t->offset += static_cast<int64_t>(used);
    Count(t, out_before, out);
    if (done != static_cast<size_t>(-1) || error == EINVAL) {
      need_more = true;  // all of the piece taken, or only a character cut at its end left
      continue;
    }
    // The caller's buffer is full; the input not yet taken stays in t->in for the next call.
    if (error == E2BIG) break;
    if (error == EILSEQ) {
      Fail(t, t->line, BadByte(t));
    } else {
      Fail(t, t->line, Tr("the conversion failed (%s)", std::strerror(error)));
    }
    break;
  }
  const int64_t given = out - bytes;
  // Text converted before a fault is given out first, and the fault comes as -1 from the next
  // call.
  if (given > 0) return given;
  return t->failed || t->source_failed ? -1 : 0;
}

namespace {

// The iconv name that the export writes in.
const char* OutputIconvName(InputEncoding encoding) {
  // iconv's plain UTF-16 would write a byte order mark of its own after each reset. UTF-16LE
  // writes none, so the mark comes once, from EncodedStart.
  return encoding == InputEncoding::kUtf16 ? "UTF-16LE" : SpecOf(encoding).iconv_name;
}

// Converts utf8 whole into *out by the encoder's descriptor. False, *out then of no use, when
// a character is not in the encoding; *done gets the bytes of utf8 converted before it.
bool ConvertWhole(Encoder* encoder, std::string_view utf8, std::string* out, size_t* done) {
  // Puts the descriptor back into its initial state, so that a conversion that failed before
  // leaves nothing behind for this one.
  iconv(encoder->conversion.cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(utf8.data());
  size_t in_left = utf8.size();
  char buffer[1024];
  while (in_left > 0) {
    char* to = buffer;
    size_t to_left = sizeof(buffer);
    const size_t n = iconv(encoder->conversion.cd, &in, &in_left, &to, &to_left);
    out->append(buffer, static_cast<size_t>(to - buffer));
    // E2BIG only means that buffer is full: in and in_left have moved on, and the next round goes
    // on with an empty buffer. On another error the part converted so far is already in *out,
    // which Encode relies on.
    if (n == static_cast<size_t>(-1) && errno != E2BIG) {
      *done = utf8.size() - in_left;
      return false;
    }
  }
  *done = utf8.size();
  return true;
}

}  // namespace

bool StartEncoder(InputEncoding encoding, bool translit, Encoder* encoder, std::string* error) {
  encoder->encoding = encoding;
  encoder->translit = translit;
  encoder->conversion.cd = iconv_open(OutputIconvName(encoding), "UTF-8");
  if (encoder->conversion.cd == reinterpret_cast<iconv_t>(-1)) {
    *error = Tr("cannot write %s: %s", EncodingName(encoding), std::strerror(errno));
    return false;
  }
  // Tries each of the 256 CP866 characters once, so that UnwritableText can look a byte up instead
  // of converting it.
  for (int b = 0; b < 256; ++b) {
    const cp866::Utf8OfByte& u = cp866::kUtf8Of[b];
    std::string scratch;
    size_t done = 0;
    encoder->has[b] = ConvertWhole(encoder, std::string_view(u.bytes, u.length), &scratch, &done);
  }
  return true;
}

// Checks a text of CP866 bytes and describes the first character that cannot be written; an empty
// result means there is none. With translit, a character that has a look-alike passes.
std::string UnwritableText(const Encoder& encoder, std::string_view text, int64_t position,
                           std::string_view column) {
  for (const char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (encoder.has[b]) continue;
    const cp866::Utf8OfByte& u = cp866::kUtf8Of[b];
    const std::string_view character(u.bytes, u.length);
    size_t at = 0;
    char32_t code = 0;
    if (!cp866::NextUtf8(character, &at, &code)) continue;
    std::string_view look_alike;
    const bool replaceable = ExportLookAlike(code, &look_alike);
    if (encoder.translit && replaceable) continue;
    char hex[16];
    std::snprintf(hex, sizeof(hex), "U+%04X", static_cast<unsigned>(code));
    const int64_t record = position + 1;
    const std::string_view name = EncodingName(encoder.encoding);
    return replaceable ? Tr("record %lld: %s: %s (%s) is not in %s (--translit replaces it)",
                            record, column, Quoted(character), hex, name)
                       : Tr("record %lld: %s: %s (%s) is not in %s", record, column,
                            Quoted(character), hex, name);
  }
  return "";
}

std::string_view EncodedStart(const Encoder& encoder) {
  return encoder.encoding == InputEncoding::kUtf16 ? kUtf16LeMark : "";
}

void Encode(Encoder* encoder, std::string_view utf8, std::string* out) {
  // Whether the output begins with a mark is settled by EncodedStart, so one that leads the text
  // is not converted.
  if (utf8.starts_with(kUtf8Mark)) utf8.remove_prefix(kUtf8Mark.size());
  while (!utf8.empty()) {
    // Each round converts up to the first character that fails. For "a", a lacking character and
    // "b", the first round appends a and sets done to 1, the look-alike follows, and the second
    // round appends b.
    size_t done = 0;
    if (ConvertWhole(encoder, utf8, out, &done)) return;
    // A character the encoding lacks: its look-alike, which every encoding has.
    utf8.remove_prefix(done);
    size_t at = 0;
    char32_t code = 0;
    // Malformed bytes are stepped over one at a time, so each round shortens utf8 and the loop
    // ends.
    if (!cp866::NextUtf8(utf8, &at, &code)) at = 1;
    std::string_view look_alike;
    size_t ignored = 0;
    // A "?" stands in when there is no look-alike or it cannot be converted either.
    // encoder->translit is not asked here; it matters in UnwritableText.
    if (!ExportLookAlike(code, &look_alike) || !ConvertWhole(encoder, look_alike, out, &ignored)) {
      ConvertWhole(encoder, "?", out, &ignored);
    }
    utf8.remove_prefix(at);
  }
}

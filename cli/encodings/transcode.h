// An input read as UTF-8 whatever its encoding: the bytes of another encoding are converted by
// the C library's iconv a piece at a time, as the reader asks for them, so that no more than a
// piece of the input is held; UTF-8 goes through as it is. Which encoding it is comes from the
// caller, or, when none is named, from a UTF-16 byte order mark at the start (UTF-8 can begin
// with neither FF FE nor FE FF). And the export's output written in another encoding, by iconv
// too (Encoder).
#ifndef VERMOLA_CLI_ENCODINGS_TRANSCODE_H_
#define VERMOLA_CLI_ENCODINGS_TRANSCODE_H_

#include <iconv.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/encodings/encoding.h"

// The encoding that name spells (utf-8, windows-1251 or cp1251, cp866 or ibm866, koi8-r, utf-16,
// utf-16le, utf-16be; in any case, hyphens and underscores left out or not), in *encoding;
// false when it is none of them.
[[nodiscard]] bool EncodingNamed(std::string_view name, InputEncoding* encoding);

// The name that messages give encoding: "Windows-1251".
std::string_view EncodingName(InputEncoding encoding);

// An iconv conversion descriptor, closed when it goes.
struct Conversion {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);

  Conversion() = default;
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;
  ~Conversion();
};

// One input being read as UTF-8.
struct Transcoder {
  ByteSource source;  // the input's own bytes
  InputEncoding encoding = InputEncoding::kUtf8;
  bool named = false;  // encoding was named, not taken by default

  // Once the first bytes are read: what the input is read as (kUtf16 never: its byte order
  // mark says which of the two).
  InputEncoding reading_as = InputEncoding::kUtf8;
  bool passing_through = false;  // UTF-8: the source's bytes as they are

  // Why the input could not be read on, at which line (for a byte that is not of the
  // encoding, or a byte order mark of another); failed is set whenever ReadUtf8 gives -1 but
  // for a failing source.
  bool failed = false;
  int64_t fault_line = 0;
  std::string fault;

  // Invariant: in[in_pos..] are bytes of the source not yet converted; line and character
  // (from 1) and offset (from 0) are where the first of them stands.
  Conversion conversion;
  bool started = false;
  bool in_ended = false;
  bool source_failed = false;
  std::string in;
  size_t in_pos = 0;
  int64_t line = 1;
  int64_t character = 1;
  bool after_cr = false;  // the last byte given out was a CR, whose LF ends the same line
  int64_t offset = 0;
};

// Puts up to size bytes of the input, as UTF-8, into bytes and returns how many; 0 at the end of
// the input; -1 when the source fails (the caller knows why) or the input is not of its encoding
// (then *transcoder says why), after the bytes before that point have been given. Every later
// call gives -1 too. REQUIRES: size >= 4, room for any character.
int64_t ReadUtf8(Transcoder* transcoder, char* bytes, int64_t size);

// The export's UTF-8 written in another encoding: for UTF-16, little-endian after its byte order
// mark (as Excel's "Unicode text" has it).
struct Encoder {
  InputEncoding encoding = InputEncoding::kUtf8;
  bool translit = false;  // a character the encoding lacks goes as its look-alike
  Conversion conversion;
  bool has[256] = {};  // the encoding has the character of this CP866 byte
};

// Readies *encoder for encoding, which is not UTF-8. False with *error set when iconv cannot
// convert to it.
[[nodiscard]] bool StartEncoder(InputEncoding encoding, bool translit, Encoder* encoder,
                                std::string* error);

// Why a stored text cannot be written: "record 7: speciality: "№" (U+2116) is not in KOI8-R",
// for its first character that the encoding lacks and (with translit) has no look-alike for;
// empty when it can. position is the record's, from 0; text is CP866.
std::string UnwritableText(const Encoder& encoder, std::string_view text, int64_t position,
                           std::string_view column);

// What comes before the export's bytes: UTF-16's byte order mark, or nothing.
std::string_view EncodedStart(const Encoder& encoder);

// Appends utf8 in the encoding to *out, a character that it lacks as its look-alike, or as '?'
// where it has none (which UnwritableText has said beforehand). A UTF-8 byte order mark at the
// start of utf8 is left out: the encoding has its own, or none.
void Encode(Encoder* encoder, std::string_view utf8, std::string* out);

#endif  // VERMOLA_CLI_ENCODINGS_TRANSCODE_H_

// The encodings that vermola-data reads and writes text in, and where an input's bytes come from:
// the small types that the command line, the CSV reader and the conversions all name.
#ifndef VERMOLA_CLI_ENCODINGS_ENCODING_H_
#define VERMOLA_CLI_ENCODINGS_ENCODING_H_

#include <cstdint>
#include <functional>

// What import reads its CSV as: UTF-8 (which a UTF-16 byte order mark at the start overrides),
// or the encoding named; kUtf16 by its byte order mark, which it must begin with. And what export
// writes in: kUtf16 as little-endian after its byte order mark.
enum class InputEncoding : uint8_t {
  kUtf8,
  kWindows1251,
  kCp866,
  kKoi8R,
  kUtf16,
  kUtf16Le,
  kUtf16Be,
};

// Where an input's bytes come from: puts up to size bytes into bytes and returns how many, 0 at
// the end of the input, -1 when the input cannot be read.
using ByteSource = std::function<int64_t(char* bytes, int64_t size)>;

#endif  // VERMOLA_CLI_ENCODINGS_ENCODING_H_

// Text helpers shared by the screens, the report, the prompts and the search. Texts are CP866
// bytes. They touch neither the console nor files, and none of them fails.
#ifndef VERMOLA_TEXT_TEXT_H_
#define VERMOLA_TEXT_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

// s with the ASCII letters A-Z made a-z; every other byte as it is (names of options, columns
// and encodings, which are ASCII).
std::string LowerAscii(std::string_view s);

// n copies of c.
std::string RepeatChar(char c, int n);

// s made exactly width bytes long: blanks added on the right, or cut to its first bytes.
std::string PadToWidth(std::string_view s, int width);

// Appends PadToWidth(s, width) to *out, for code that builds many lines into one buffer.
void AppendPadded(std::string_view s, int width, std::string* out);

// The decimal digits of n, with '-' in front when negative; "0" for 0; no blanks.
std::string NumberText(int64_t n);

// The number that s spells, after leading blanks: an optional '+' or '-', then decimal digits,
// or '$' and hexadecimal digits, up to the end of s, within the signed 32-bit range. Anything
// else gives 0.
int32_t TextNumber(std::string_view s);

// Reads token, which must be all of a number as TextNumber takes it but with no leading blanks,
// into *value. Returns false, leaving *value alone, when it is not one.
[[nodiscard]] bool ParseNumber(std::string_view token, int32_t* value);

// s with the small Latin letters a-z and the small Cyrillic letters а-я made capital, each byte by
// itself; ё and every other byte stay as they are.
std::string UpperCp866(std::string_view s);

// s as a search that takes no heed of case or of the two dots of Ё compares it: UpperCp866, and
// Ё and ё made Е. For the companion's find alone; the selection keeps to UpperCp866.
std::string FoldForSearch(std::string_view s);

#endif  // VERMOLA_TEXT_TEXT_H_

// Texts from outside (a CSV value, a column name, a file name, a command-line word) as they go
// into a message on the standard error, which is often a terminal: never a byte that the terminal
// could take as a control code. Pure.
#ifndef VERMOLA_CLI_ENCODINGS_QUOTE_H_
#define VERMOLA_CLI_ENCODINGS_QUOTE_H_

#include <string>
#include <string_view>

// bytes in double quotes, with C escapes for what is not a printable character: \" and \\, \a \b
// \t \n \v \f \r, \xHH for the other control bytes, DEL and every byte that is not part of
// well-formed UTF-8, and \uHHHH (\UHHHHHHHH past U+FFFF) for the characters that a terminal would
// not show as themselves: the C1 controls U+0080 to U+009F, the format characters (Unicode's
// category Cf: U+202E, which turns the text after it around, U+2066, U+FEFF, U+200B, ...), the
// line and paragraph separators U+2028 and U+2029, private use and unassigned code points.
// Printable UTF-8 stays as it is, so that "ü" reads as ü.
std::string Quoted(std::string_view bytes);

// Quoted(bytes) after its first max_characters characters, cut on a character's boundary and
// followed by "..." when it is longer.
std::string QuotedStart(std::string_view bytes, size_t max_characters);

// A file name for a message: as it is when it is printable UTF-8 without quotes, backslashes or
// blanks at its ends, otherwise Quoted.
std::string ShownName(std::string_view name);

// text with any byte that could act on a terminal escaped as Quoted escapes it (a backslash and
// a quote left as they are), for a whole message line made of parts that are each safe already:
// the last guard before the standard error.
std::string Printable(std::string_view text);

// text as a line that a person reads: nothing in it can act on a terminal (Printable), in the
// user's encoding (ForPeople, cli/language/language.h), and a line end.
std::string LineForPeople(std::string_view text);

#endif  // VERMOLA_CLI_ENCODINGS_QUOTE_H_

// The console: an 80x25 CP866 text screen with a keyboard, as the commands see it. Output goes
// into the screen model at its cursor, and the terminal shows the model; keys come from the
// terminal as single bytes. Every operation here works on the one console of the program.
//
// The break key (Ctrl-C) ends the program at the next key read or console output: "^C" and a
// line end are shown and the exit code is 255.
//
// The room console/: the screen model (screen.h, pure), this console over it, the dialogue kit
// every screen uses (kit.h), and the device below (terminal.h): terminal.cc drives the tty and
// takes the signals, keys.h is its pure decoder of the terminal's bytes.
#ifndef VERMOLA_CONSOLE_CONSOLE_H_
#define VERMOLA_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "file/io_status.h"

// The longest entry line: further typed bytes are ignored.
inline constexpr int kEntryLineCapacity = 126;

// Makes the console ready on the terminal, with a cleared screen. Returns false, with a one-line
// reason, when there is no terminal to run on.
bool StartConsole(std::string* reason);

// Ends the program with exit code, leaving last_words (CP866) visible on the terminal.
[[noreturn]] void EndProgram(int code, std::string_view last_words);

// The screen model as the operator sees it.
const Screen& CurrentScreen();

// Screen and cursor. These work whatever IoStatus holds.
void ClearScreen();                    // blanks the screen; cursor to column 1, row 1
int CursorColumn();                    // 1 to 80
int CursorRow();                       // 1 to 25
void MoveCursor(int column, int row);  // 1-based; off the screen: no move

// Keys. ReadKeyCode waits for a key and returns one byte, without echo; a key without a
// character code gives 0, then its scan code on the next call. KeyWaiting tells, without
// waiting, whether such a byte is there; WaitForKey sleeps until one is.
uint8_t ReadKeyCode();
bool KeyWaiting();
void WaitForKey();

// Output at the cursor, shown at once. Bytes are cells, never control actions; past column 80 the
// text goes on in the next row. A line end moves to column 1 of the next row, scrolling at row
// 25. While IoStatus is not 0 these write nothing.
void Write(std::string_view text);
void WriteNumber(int64_t n);  // decimal digits, '-' in front when negative, no blanks
void WriteLineEnd();
void WriteLine(std::string_view text);  // the text, then a line end

// Long work between key reads (loading, sorting, selecting, a report, a long scan) for the
// guard's lifetime: the break key and termination signals end the program at once instead of at
// the next key read or output, the break with "^C" and exit code 255 as ever. A break already
// typed ends the program as the guard is made. Guards nest; the outermost one counts.
struct LongWork {
  LongWork();
  ~LongWork();
  LongWork(const LongWork&) = delete;
  LongWork& operator=(const LongWork&) = delete;
};

// Entries read from the entry line, which the operator types with echo: bytes 32-126 and
// 128-255 are stored, at most 126; Backspace removes the last byte; Esc or byte 127 clears the
// line; Enter ends it. Each entry is to be followed by EndEntryLine. While IoStatus is not 0 an
// entry gives the empty text or 0 and EndEntryLine does nothing.

// The next bytes of the entry line, at most capacity of them, up to the line end; an empty line
// gives the empty text. A new line is entered first when none is open.
std::string ReadText(int capacity);

// Passes over blanks and line ends (an empty line does not end the entry), then takes the next
// run of non-blank bytes as a signed 32-bit number: an optional sign, then decimal digits, or '$'
// and hexadecimal digits. A run of more than 32 bytes, anything else, or a value out of range
// gives 0 and sets IoStatus to kIoBadNumber, leaving the rest of the line after the run unread.
int32_t ReadNumber();

// Discards the rest of the entry line (entering one first when none is open).
void EndEntryLine();

#endif  // VERMOLA_CONSOLE_CONSOLE_H_

// The screen model: 80 columns by 25 rows of CP866 cells and a cursor, with the rules of a DOS
// text console. It is the truth for what the operator sees and where the cursor is; the terminal
// only shows it. Pure: no I/O.
#ifndef VERMOLA_CONSOLE_SCREEN_H_
#define VERMOLA_CONSOLE_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

struct Screen {
  uint8_t cells[kScreenRows][kScreenColumns];  // cells[row - 1][column - 1], CP866 bytes
  int column;                                  // cursor, 1 to kScreenColumns
  int row;                                     // cursor, 1 to kScreenRows
  uint64_t scrolled;                           // rows scrolled off the top since the last clear
};

// Blanks every cell; cursor to column 1, row 1.
void ScreenClear(Screen* s);

// Writes each byte into the cell at the cursor as it is (control bytes included: they are
// glyphs here, never actions) and advances. Past column 80 the text goes on at column 1 of the
// next row; past the bottom-right cell the screen scrolls up one row.
void ScreenWrite(Screen* s, std::string_view bytes);

// Cursor to column 1 of the next row, erasing nothing; on row 25 the screen scrolls up one row.
void ScreenLineEnd(Screen* s);

// Cursor to (column, row), 1-based. A position off the screen does not move it.
void ScreenMoveCursor(Screen* s, int column, int row);

// The 80 bytes of a row, 1-based.
std::string ScreenRowBytes(const Screen& s, int row);

#endif  // VERMOLA_CONSOLE_SCREEN_H_

/*
 * Edits a Screen in place around one cursor, which the writes and line ends keep inside the grid
 * once ScreenClear has set it; Screen has no initial values, so that call comes first.
 */
#include "console/screen.h"

#include <cstring>

namespace {

void ScrollUp(Screen* s) {
  // The 24 rows kept (1920 bytes) overlap their new place, hence memmove.
  std::memmove(s->cells[0], s->cells[1], sizeof(s->cells) - sizeof(s->cells[0]));
  std::memset(s->cells[kScreenRows - 1], ' ', kScreenColumns);
  ++s->scrolled;
}

}  // namespace

void ScreenClear(Screen* s) {
  std::memset(s->cells, ' ', sizeof(s->cells));
  s->column = 1;
  s->row = 1;
  s->scrolled = 0;
}

void ScreenWrite(Screen* s, std::string_view bytes) {
  for (char b : bytes) {
    s->cells[s->row - 1][s->column - 1] = static_cast<uint8_t>(b);
    if (s->column < kScreenColumns) {
      ++s->column;
    } else {
      // Wraps at once: 80 bytes from column 1 already leave the cursor on the next row, so a line
      // end after them skips a row.
      ScreenLineEnd(s);
    }
  }
}

void ScreenLineEnd(Screen* s) {
  s->column = 1;
  if (s->row < kScreenRows) {
    ++s->row;
  } else {
    ScrollUp(s);
  }
}

void ScreenMoveCursor(Screen* s, int column, int row) {
  if (column < 1 || column > kScreenColumns || row < 1 || row > kScreenRows) return;
  s->column = column;
  s->row = row;
}

// row indexes the cells unchecked, so callers keep it within 1 to 25.
std::string ScreenRowBytes(const Screen& s, int row) {
  return std::string(reinterpret_cast<const char*>(s.cells[row - 1]), kScreenColumns);
}

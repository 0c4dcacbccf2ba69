// Aligned tables for a person to read, as find and stats show them: a line of column names, then
// a line per row, every column as wide as its widest cell, two blanks between columns. Cells are
// CP866, one byte a column on the screen; the lines come out as UTF-8 with every control byte as
// the glyph the program's screen shows for it, so that no stored byte acts on a terminal. Pure.
#ifndef VERMOLA_CLI_TEXT_TABLE_H_
#define VERMOLA_CLI_TEXT_TABLE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TextTable {
  std::vector<size_t> widths;     // of each column so far
  std::vector<bool> right_align;  // numbers; the others are aligned on the left
};

// A table whose columns are named by names (CP866, as the cells), as wide as those names.
TextTable MakeTextTable(const std::vector<std::string_view>& names,
                        const std::vector<bool>& right_align);

// Widens the table's columns to hold cells. REQUIRES: one cell a column.
void FitCells(const std::vector<std::string>& cells, TextTable* table);

// Appends one line of cells, LF-ended, without blanks after its last cell. REQUIRES: one cell a
// column.
void AppendTableLine(const TextTable& table, const std::vector<std::string>& cells,
                     std::string* out);

// The line of column names.
void AppendTableHeading(const TextTable& table, const std::vector<std::string_view>& names,
                        std::string* out);

// CP866 text as UTF-8 with every control byte as its glyph (0 as a blank).
std::string GlyphText(std::string_view cp866_text);

#endif  // VERMOLA_CLI_TEXT_TABLE_H_

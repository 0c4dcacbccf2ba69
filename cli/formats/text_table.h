// Aligned tables for a person to read, as find and stats show them: a line of column names, then
// a line per row, every column as wide as its widest cell, two blanks between columns. Cells are
// CP866, one byte a column on the screen; the lines come out as UTF-8 with every control byte as
// the glyph the program's screen shows for it, so that no stored byte acts on a terminal. A
// table too wide for its screen is narrowed, its texts cut with a mark, or shown a row a block
// of lines. Pure.
#ifndef VERMOLA_CLI_FORMATS_TEXT_TABLE_H_
#define VERMOLA_CLI_FORMATS_TEXT_TABLE_H_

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

// Appends one line of cells, LF-ended, without blanks after its last cell; a cell wider than its
// column is cut to it, its last column the mark kCutMark. REQUIRES: one cell a column.
void AppendTableLine(const TextTable& table, const std::vector<std::string>& cells,
                     std::string* out);

// The line of column names.
void AppendTableHeading(const TextTable& table, const std::vector<std::string_view>& names,
                        std::string* out);

// The width of the table's lines: its columns and the blanks between them.
size_t TableWidth(const TextTable& table);

// Narrows the columns that may_cut marks, the widest first, until the table's lines fit in width
// columns, none of them narrower than kNarrowestCut. Returns false, the table unchanged, when
// they cannot fit so. A table that fits already is left as it is.
[[nodiscard]] bool NarrowTable(size_t width, const std::vector<bool>& may_cut, TextTable* table);

// Appends one row as a block of lines, for a screen too narrow for the table: a line for each
// column, its name and its cell, the cells one column after the widest name plus a blank, each
// cut with kCutMark where it would pass width columns (0: none is cut); then an empty line.
// REQUIRES: one cell a name.
void AppendTableBlock(const std::vector<std::string_view>& names,
                      const std::vector<std::string>& cells, size_t width, std::string* out);

// What ends a cut cell, one column wide: a character that no stored byte shows as.
inline constexpr std::string_view kCutMark = "\u2026";

// The fewest columns NarrowTable leaves a cut column: a few characters and the mark.
inline constexpr size_t kNarrowestCut = 4;

// CP866 text as UTF-8 with every control byte as its glyph (0 as a blank).
std::string GlyphText(std::string_view cp866_text);

// UTF-8 text made for a file (CSV, JSON Lines, SQL) as a terminal is to be given it: every
// control byte as its glyph but the line ends that the text's maker put itself. With row, the
// text is one row, and only the line end that ends it is kept (any other comes from a stored text
// and must not move the cursor); otherwise every CR and LF is kept. A field is quoted, or not, as
// it is in the file: by its bytes, before they became glyphs.
std::string TerminalText(std::string_view utf8, bool row);

#endif  // VERMOLA_CLI_FORMATS_TEXT_TABLE_H_

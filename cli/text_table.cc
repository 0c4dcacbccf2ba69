/*
 * Builds aligned tables in two passes: widths start from the column names, FitCells widens them
 * row by row, and lines are appended after that, since a line already written is not realigned.
 * Padding is counted on the CP866 bytes, before GlyphText makes them longer as UTF-8. TerminalText
 * stands apart from the tables: its input is already UTF-8.
 */
#include "cli/text_table.h"

#include <algorithm>

#include "text/cp866.h"

TextTable MakeTextTable(const std::vector<std::string_view>& names,
                        const std::vector<bool>& right_align) {
  TextTable table;
  for (std::string_view name : names) table.widths.push_back(name.size());
  table.right_align = right_align;
  // Gives each column a flag, left-aligned where none was passed, so AppendTableLine can index
  // right_align by any column of widths.
  table.right_align.resize(names.size(), false);
  return table;
}

void FitCells(const std::vector<std::string>& cells, TextTable* table) {
  for (size_t c = 0; c < cells.size() && c < table->widths.size(); ++c) {
    table->widths[c] = std::max(table->widths[c], cells[c].size());
  }
}

void AppendTableLine(const TextTable& table, const std::vector<std::string>& cells,
                     std::string* out) {
  std::string line;
  for (size_t c = 0; c < cells.size() && c < table.widths.size(); ++c) {
    const std::string_view cell = cells[c];
    // A cell wider than its column gets no fill, as the unsigned subtraction would wrap; width 5
    // and "42" give 3.
    const size_t fill = table.widths[c] > cell.size() ? table.widths[c] - cell.size() : 0;
    if (c > 0) line.append(2, ' ');
    if (table.right_align[c]) line.append(fill, ' ');
    line.append(GlyphText(cell));
    if (!table.right_align[c]) line.append(fill, ' ');
  }
  // Blanks at the end of a line show nothing, and a stored blank there is counted in the width.
  while (!line.empty() && line.back() == ' ') line.pop_back();
  out->append(line);
  out->push_back('\n');
}

void AppendTableHeading(const TextTable& table, const std::vector<std::string_view>& names,
                        std::string* out) {
  AppendTableLine(table, std::vector<std::string>(names.begin(), names.end()), out);
}

std::string TerminalText(std::string_view text, bool row) {
  size_t end = text.size();
  if (row && text.ends_with("\r\n")) {
    end -= 2;
  } else if (row && text.ends_with("\n")) {
    end -= 1;
  }
  std::string shown;
  shown.reserve(text.size() + 16);
  for (size_t i = 0; i < end; ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    // Bytes from 0x80 up pass unchanged, being parts of UTF-8 characters. With row, "a\nb\r\n" has
    // its inner LF drawn as a glyph and its final CR LF kept.
    if ((b < 0x20 || b == 0x7F) && (row || (b != '\r' && b != '\n'))) {
      cp866::AppendUtf8(cp866::DisplayGlyph(b), &shown);
    } else {
      shown.push_back(text[i]);
    }
  }
  shown.append(text.substr(end));
  return shown;
}

std::string GlyphText(std::string_view cp866_text) {
  std::string shown;
  shown.reserve(cp866_text.size() * 2);
  for (char c : cp866_text) cp866::AppendUtf8(cp866::DisplayGlyph(static_cast<uint8_t>(c)), &shown);
  return shown;
}

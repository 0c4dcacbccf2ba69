#include "cli/formats/text_table.h"

#include <algorithm>
#include <cstdint>

#include "text/cp866.h"

TextTable MakeTextTable(const std::vector<std::string_view>& names,
                        const std::vector<bool>& right_align) {
  TextTable table;
  for (std::string_view name : names) table.widths.push_back(name.size());
  table.right_align = right_align;
  table.right_align.resize(names.size(), false);
  return table;
}

void FitCells(const std::vector<std::string>& cells, TextTable* table) {
  for (size_t c = 0; c < cells.size() && c < table->widths.size(); ++c) {
    table->widths[c] = std::max(table->widths[c], cells[c].size());
  }
}

namespace {

constexpr size_t kGap = 2;  // blanks between two columns

// Appends cell in at most width columns: as glyphs, or cut with the mark when it is wider.
void AppendCut(std::string_view cell, size_t width, std::string* line) {
  if (cell.size() <= width) {
    line->append(GlyphText(cell));
    return;
  }
  if (width == 0) return;
  line->append(GlyphText(cell.substr(0, width - 1)));
  line->append(kCutMark);
}

// Blanks at the end of a line show nothing, and a stored blank there is counted in the width.
void EndLine(std::string* line, std::string* out) {
  while (!line->empty() && line->back() == ' ') line->pop_back();
  out->append(*line);
  out->push_back('\n');
}

}  // namespace

void AppendTableLine(const TextTable& table, const std::vector<std::string>& cells,
                     std::string* out) {
  std::string line;
  for (size_t c = 0; c < cells.size() && c < table.widths.size(); ++c) {
    const std::string_view cell = cells[c];
    const size_t fill = table.widths[c] > cell.size() ? table.widths[c] - cell.size() : 0;
    if (c > 0) line.append(kGap, ' ');
    if (table.right_align[c]) line.append(fill, ' ');
    AppendCut(cell, table.widths[c], &line);
    if (!table.right_align[c]) line.append(fill, ' ');
  }
  EndLine(&line, out);
}

void AppendTableHeading(const TextTable& table, const std::vector<std::string_view>& names,
                        std::string* out) {
  AppendTableLine(table, std::vector<std::string>(names.begin(), names.end()), out);
}

size_t TableWidth(const TextTable& table) {
  size_t width = 0;
  for (size_t w : table.widths) width += w;
  return table.widths.empty() ? 0 : width + kGap * (table.widths.size() - 1);
}

bool NarrowTable(size_t width, const std::vector<bool>& may_cut, TextTable* table) {
  const size_t whole = TableWidth(*table);
  if (whole <= width) return true;
  // What the columns that may be cut have room for: the width less the others and the gaps.
  size_t kept = whole;
  std::vector<size_t> cut;
  for (size_t c = 0; c < table->widths.size(); ++c) {
    if (c < may_cut.size() && may_cut[c]) {
      kept -= table->widths[c];
      cut.push_back(c);
    }
  }
  // Their widths under a cap: each as wide as it is or the cap.
  const auto used = [&](size_t cap) {
    size_t sum = 0;
    for (size_t c : cut) sum += std::min(table->widths[c], cap);
    return sum;
  };
  if (kept > width || used(kNarrowestCut) > width - kept) return false;
  const size_t room = width - kept;
  // The widest cap they fit under (it is below the widest of them, since the table is too wide);
  // the columns cut to it then share what is left over, a column each from the left.
  size_t cap = kNarrowestCut;
  while (used(cap + 1) <= room) ++cap;
  size_t left_over = room - used(cap);
  for (size_t c : cut) {
    if (table->widths[c] <= cap) continue;
    table->widths[c] = cap;
    if (left_over > 0) {
      ++table->widths[c];
      --left_over;
    }
  }
  return true;
}

void AppendTableBlock(const std::vector<std::string_view>& names,
                      const std::vector<std::string>& cells, size_t width, std::string* out) {
  size_t name_width = 0;
  for (std::string_view name : names) name_width = std::max(name_width, name.size());
  const size_t at = name_width + kGap;
  // However narrow the screen, a cell keeps a character and the mark.
  const size_t cell_width = width == 0 ? SIZE_MAX : std::max<size_t>(width, at + 2) - at;
  for (size_t c = 0; c < names.size() && c < cells.size(); ++c) {
    std::string line = GlyphText(names[c]);
    line.append(at - names[c].size(), ' ');
    AppendCut(cells[c], cell_width, &line);
    EndLine(&line, out);
  }
  out->push_back('\n');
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

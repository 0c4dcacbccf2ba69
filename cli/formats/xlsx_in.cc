#include "cli/formats/xlsx_in.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "cli/encodings/quote.h"
#include "cli/formats/xlsx_package.h"
#include "cli/language/language.h"
#include "file/sys_calls.h"
#include "text/cp866.h"

namespace {

// The last row and column that a sheet can have.
constexpr int64_t kLastRow = 1048576;
constexpr int kLastColumn = 16384;

using xlsx::Attribute;
using xlsx::EscapeAt;
using xlsx::kChunkBytes;
using xlsx::LocalName;
using xlsx::OfType;
using xlsx::Part;
using xlsx::ReadPart;
using xlsx::ReadWholePart;
using xlsx::Relationship;
using xlsx::ResolvePart;
using xlsx::XmlReader;

// The workbook's first sheet: its name and the relationship that names its part.
struct WorkbookReader : XmlReader {
  bool in_sheets = false;
  bool found = false;
  std::string sheet_name;
  std::string sheet_id;

  void Start(std::string_view name, int depth, const XML_Char** attributes) override {
    if (depth == 2 && name == "sheets") in_sheets = true;
    if (!in_sheets || depth != 3 || name != "sheet" || found) return;
    found = true;
    if (const XML_Char* sheet = Attribute(attributes, "name")) sheet_name = sheet;
    // r:id, in the relationships' namespace; "id" alone is no attribute of a sheet.
    for (int i = 0; attributes[i] != nullptr; i += 2) {
      const std::string_view attribute = attributes[i];
      if (attribute.find(':') != std::string_view::npos && LocalName(attribute) == "id") {
        sheet_id = attributes[i + 1];
      }
    }
  }
  void End(std::string_view name, int depth) override {
    if (depth == 2 && name == "sheets") in_sheets = false;
  }
};

// --- Texts.

// Appends a text as the XML gives it (after its entities) to *out, its _xHHHH_ escapes undone:
// the UTF-16 code unit HHHH, a pair of them for a character past U+FFFF; a surrogate that is
// not one of a pair stays as it is written. Stops once *out holds more than max bytes.
void AppendUnescaped(std::string_view text, size_t max, std::string* out) {
  for (size_t i = 0; i < text.size() && out->size() <= max;) {
    int32_t unit = text[i] == '_' ? EscapeAt(text, i) : -1;
    size_t next = i + 7;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const int32_t low = EscapeAt(text, next);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        next += 7;
      } else {
        unit = -1;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      unit = -1;
    }
    if (unit < 0) {
      out->push_back(text[i++]);
      continue;
    }
    cp866::AppendUtf8(static_cast<char32_t>(unit), out);
    i = next;
  }
  if (out->size() > max) out->resize(max + 1);
}

// A text element's raw text is kept up to this many bytes for a value cut past max bytes: each
// byte of the value takes at most 7 of the raw text (an escape).
size_t RawBound(size_t max) { return 7 * (max + 1) + 7; }

// The text of a string item (a shared string's si, an inline string's is): its t, or the t of
// each of its runs r, never those of its phonetic runs rPh.
struct StringItem {
  int depth = 0;      // of the item's element while in one, else 0
  int run_depth = 0;  // of a run r in it being read, else 0
  bool in_text = false;
  std::string raw;    // of the t being read
  std::string value;  // of the t read so far, unescaped and cut past max bytes

  void Begin(int item_depth) {
    depth = item_depth;
    run_depth = 0;
    in_text = false;
    value.clear();
  }
  void Start(std::string_view name, int at) {
    if (depth == 0) return;
    if (at == depth + 1 && name == "r") run_depth = at;
    const bool text = name == "t" && (at == depth + 1 || (run_depth != 0 && at == run_depth + 1));
    if (text) {
      in_text = true;
      raw.clear();
    }
  }
  void Text(std::string_view text, size_t max) {
    if (in_text && raw.size() < RawBound(max))
      raw.append(text.substr(0, RawBound(max) - raw.size()));
  }
  void End(std::string_view name, int at, size_t max) {
    if (depth == 0) return;
    if (in_text && name == "t") {
      in_text = false;
      AppendUnescaped(raw, max, &value);
    }
    if (at == run_depth) run_depth = 0;
  }
};

// The shared strings, one after another in one block.
struct SharedStrings {
  std::string bytes;
  std::vector<uint32_t> starts{0};  // of each, and the end of the last

  size_t Count() const { return starts.size() - 1; }
  std::string_view At(size_t i) const {
    return std::string_view(bytes).substr(starts[i], starts[i + 1] - starts[i]);
  }
};

struct SharedStringsReader : XmlReader {
  SharedStrings* strings = nullptr;
  size_t max_value = 0;
  StringItem item;

  void Start(std::string_view name, int at, const XML_Char**) override {
    if (at == 2 && name == "si") item.Begin(at);
    item.Start(name, at);
  }
  void Text(std::string_view text) override { item.Text(text, max_value); }
  void End(std::string_view name, int at) override {
    item.End(name, at, max_value);
    if (at != 2 || name != "si") return;
    item.depth = 0;
    strings->bytes.append(item.value);
    // Within its limit the part is far below 4 GiB, and no text is longer than its XML.
    strings->starts.push_back(static_cast<uint32_t>(strings->bytes.size()));
  }
};

// --- Cells.

// What a cell's t says its value is.
enum class CellType : uint8_t { kNumber, kShared, kInline, kFormulaText, kAsStored };

CellType TypeOf(const XML_Char* t) {
  const std::string_view type = t == nullptr ? "n" : t;
  if (type == "n") return CellType::kNumber;
  if (type == "s") return CellType::kShared;
  if (type == "inlineStr") return CellType::kInline;
  if (type == "str") return CellType::kFormulaText;
  return CellType::kAsStored;  // b: 1 or 0; e: the error's text; d: an ISO 8601 date
}

// A number as the sheet stores it: a whole one that a double holds exactly as its digits
// ("9.0" and "9E0" as 9), any other as it stands.
std::string NumberText(std::string_view stored) {
  double value = 0;
  const char* const end = stored.data() + stored.size();
  const auto [at, fault] = std::from_chars(stored.data(), end, value);
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (fault != std::errc() || at != end || !std::isfinite(value) || value != std::trunc(value) ||
      std::fabs(value) >= kExact) {
    return std::string(stored);
  }
  char digits[24];
  const auto written = std::to_chars(digits, digits + sizeof(digits), static_cast<int64_t>(value));
  return std::string(digits, written.ptr);
}

// The column (from 1) of a cell reference such as "AB12", or 0 when it is not one.
int ColumnOf(std::string_view reference) {
  int column = 0;
  size_t i = 0;
  for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z'; ++i) {
    column = column * 26 + (reference[i] - 'A' + 1);
    if (column > kLastColumn) return 0;
  }
  if (i == 0 || i == reference.size()) return 0;
  for (; i < reference.size(); ++i) {
    if (reference[i] < '0' || reference[i] > '9') return 0;
  }
  return column;
}

// "AB", the letters of column (from 1).
std::string ColumnName(int column) {
  std::string name;
  for (; column > 0; column = (column - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (column - 1) % 26));
  }
  return name;
}

// A row number of the sheet, 1 to kLastRow, or 0 when text is not one.
int64_t RowNumberOf(std::string_view text) {
  int64_t row = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    row = row * 10 + (c - '0');
    if (row > kLastRow) return 0;
  }
  return row;
}

// The lines that a value's line breaks begin, counted as the CSV reader counts them inside
// quotes: an LF, and a CR that no LF follows.
int64_t LineBreaks(std::string_view value) {
  int64_t breaks = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    breaks +=
        value[i] == '\n' || (value[i] == '\r' && (i + 1 == value.size() || value[i + 1] != '\n'));
  }
  return breaks;
}

void AppendQuoted(std::string_view value, std::string* out) {
  out->push_back('"');
  for (const char c : value) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

// The sheet's XML read into CSV, a row at a time.
struct SheetReader : XmlReader {
  const SharedStrings* strings = nullptr;
  XlsxLimits limits;

  int data_depth = 0;  // of sheetData while in it
  bool in_row = false;
  int64_t row = 0;  // being read, or the last one read
  int column = 0;   // of the last cell of the row
  struct Cell {
    int column;
    std::string value;
  };
  std::vector<Cell> cells;  // of the row, those with a value
  size_t cell_count = 0;    // of cells in use
  size_t row_bytes = 0;     // of their values
  bool in_cell = false;
  int cell_column = 0;
  CellType cell_type = CellType::kNumber;
  bool in_value = false;
  std::string raw;  // of the cell's v
  StringItem inline_text;

  int width = 0;    // the header's, once it is read
  std::string csv;  // made and not yet given
  int64_t next_line = 1;
  int64_t offset = 0;                              // sheet row less line, from the last of lines on
  std::vector<std::pair<int64_t, int64_t>> lines;  // (line, offset) where the offset changes

  void Start(std::string_view name, int at, const XML_Char** attributes) override {
    if (data_depth == 0) {
      if (at == 2 && name == "sheetData") data_depth = at;
      return;
    }
    if (at == data_depth + 1 && name == "row") {
      StartRow(Attribute(attributes, "r"));
    } else if (in_row && at == data_depth + 2 && name == "c") {
      StartCell(Attribute(attributes, "r"), Attribute(attributes, "t"));
    } else if (in_cell && at == data_depth + 3) {
      if (name == "v") {
        in_value = true;
        raw.clear();
      } else if (name == "is") {
        inline_text.Begin(at);
      }
    }
    inline_text.Start(name, at);
  }

  void Text(std::string_view text) override {
    if (in_value) {
      const size_t bound = RawBound(limits.max_cell_bytes);
      if (raw.size() < bound) raw.append(text.substr(0, bound - raw.size()));
    } else {
      inline_text.Text(text, limits.max_cell_bytes);
    }
  }

  void End(std::string_view name, int at) override {
    if (data_depth == 0) return;
    inline_text.End(name, at, limits.max_cell_bytes);
    if (at == data_depth) {
      data_depth = 0;
    } else if (in_row && at == data_depth + 1) {
      EndRow();
    } else if (in_cell && at == data_depth + 2) {
      EndCell();
    } else if (in_cell && at == data_depth + 3) {
      if (name == "v") in_value = false;
      if (name == "is") inline_text.depth = 0;
    }
  }

  void StartRow(const XML_Char* r) {
    int64_t number = row + 1;
    if (r != nullptr) {
      number = RowNumberOf(r);
      if (number == 0) {
        return Stop(Tr("names a row %s, which no sheet has (1 to %lld)", Quoted(r), kLastRow));
      }
    }
    if (number <= row) {
      return Stop(Tr("has row %lld after row %lld", number, row));
    }
    if (number > kLastRow) {
      return Stop(Tr("has a row past %lld, the last a sheet has", kLastRow));
    }
    row = number;
    in_row = true;
    column = 0;
    cell_count = 0;
    row_bytes = 0;
  }

  void StartCell(const XML_Char* r, const XML_Char* t) {
    int at = column + 1;
    if (r != nullptr) {
      at = ColumnOf(r);
      if (at == 0) return Stop(Tr("names a cell %s, which no sheet has", Quoted(r)));
    }
    if (at <= column) {
      return Stop(Tr("has cell %s after cell %s", ColumnName(at) + std::to_string(row),
                     ColumnName(column) + std::to_string(row)));
    }
    if (at > kLastColumn) return Stop(Tr("has a cell past column XFD, the last a sheet has"));
    column = at;
    in_cell = true;
    cell_column = at;
    cell_type = TypeOf(t);
    raw.clear();
    inline_text.value.clear();
  }

  void EndCell() {
    in_cell = false;
    in_value = false;
    inline_text.depth = 0;
    const size_t max = limits.max_cell_bytes;
    std::string value;
    switch (cell_type) {
      case CellType::kNumber:
        value = NumberText(raw);
        break;
      case CellType::kShared: {
        if (raw.empty()) break;
        size_t i = 0;
        const char* const end = raw.data() + raw.size();
        const auto [at, fault] = std::from_chars(raw.data(), end, i);
        if (fault != std::errc() || at != end || i >= strings->Count()) {
          return Stop(Tr("names in cell %s shared string %s, but the workbook has %lld",
                         ColumnName(cell_column) + std::to_string(row), Quoted(raw),
                         strings->Count()));
        }
        value = strings->At(i);
        break;
      }
      case CellType::kInline:
        value = inline_text.value;
        break;
      case CellType::kFormulaText:
        AppendUnescaped(raw, max, &value);
        break;
      case CellType::kAsStored:
        value = raw;
        break;
    }
    if (value.size() > max) value.resize(max + 1);
    if (value.empty() || row_bytes > limits.max_row_bytes) return;
    row_bytes += value.size();
    if (cell_count == cells.size()) cells.emplace_back();
    cells[cell_count].column = cell_column;
    cells[cell_count].value.swap(value);
    ++cell_count;
  }

  // A row with a value becomes a line of CSV: its cells, the header's width at least.
  void EndRow() {
    in_row = false;
    if (cell_count == 0) return;
    const int last = cells[cell_count - 1].column;
    if (width == 0) width = last;
    if (row - next_line != offset) {
      offset = row - next_line;
      lines.emplace_back(next_line, offset);
    }
    size_t c = 0;
    for (int at = 1; at <= std::max(width, last); ++at) {
      if (at > 1) csv.push_back(',');
      if (c < cell_count && cells[c].column == at) {
        const std::string& value = cells[c++].value;
        AppendQuoted(value, &csv);
        next_line += LineBreaks(value);
      }
    }
    csv.push_back('\n');
    ++next_line;
  }
};

}  // namespace

// What a workbook being read holds open.
struct XlsxState {
  std::string bytes;  // the workbook's, when it is read from memory; the zip reads them
  xlsx::Zip zip;
  std::string sheet_name;
  SharedStrings strings;
  Part sheet;
  SheetReader reader;
  xlsx::Parser parser;
  std::vector<char> chunk = std::vector<char>(kChunkBytes);
  size_t given = 0;  // of reader.csv
  bool ended = false;
  bool failed = false;
};

namespace {

// A zip that holds an OpenDocument file says so in its first member, "mimetype".
bool IsOpenDocument(zip_t* zip, std::string* what) {
  Part part;
  std::string error;
  if (xlsx::OpenPart(zip, "mimetype", 256, &part, &error) <= 0) return false;
  char bytes[257];
  const int64_t n = ReadPart(&part, bytes, sizeof(bytes), &error);
  if (n <= 0) return false;
  *what = std::string(bytes, static_cast<size_t>(n));
  return what->starts_with("application/vnd.oasis.opendocument.");
}

// Finds the first sheet and reads the shared strings, then opens the sheet.
bool OpenWorkbook(XlsxState* s, const XlsxLimits& limits, std::string* error) {
  zip_t* const zip = s->zip.get();
  std::vector<Relationship> package;
  if (!xlsx::ReadRelationships(zip, "", limits.max_part_bytes, &package, error)) return false;
  const Relationship* office = OfType(package, "/officeDocument");
  std::string workbook;
  if (office == nullptr || office->external || !ResolvePart("", office->target, &workbook)) {
    std::string mimetype;
    if (IsOpenDocument(zip, &mimetype)) {
      *error = Tr("an OpenDocument file (%s), not an .xlsx workbook: save it as .xlsx or as CSV",
                  Quoted(mimetype));
    } else {
      *error = Tr("a zip file, but not an .xlsx workbook: it names no office document");
    }
    return false;
  }
  WorkbookReader book;
  const int read = ReadWholePart(zip, workbook, limits.max_part_bytes, &book, error);
  if (read < 0) return false;
  if (read == 0 || !book.found) {
    *error = read == 0
                 ? Tr("not an .xlsx workbook: %s, which it names, is not in it", Quoted(workbook))
                 : Tr("not an .xlsx workbook: %s names no sheet", Quoted(workbook));
    return false;
  }
  s->sheet_name = book.sheet_name;
  std::vector<Relationship> parts;
  if (!xlsx::ReadRelationships(zip, workbook, limits.max_part_bytes, &parts, error)) return false;
  const Relationship* sheet = nullptr;
  for (const Relationship& r : parts) {
    if (r.id == book.sheet_id) sheet = &r;
  }
  std::string sheet_part;
  if (sheet == nullptr || sheet->external || !ResolvePart(workbook, sheet->target, &sheet_part)) {
    *error = Tr("the workbook does not say where its first sheet, %s, is", Quoted(book.sheet_name));
    return false;
  }
  if (!sheet->type.ends_with("/worksheet")) {
    *error = Tr("the workbook's first sheet, %s, is not a sheet of cells (a chart?)",
                Quoted(book.sheet_name));
    return false;
  }
  if (const Relationship* shared = OfType(parts, "/sharedStrings"); shared != nullptr) {
    std::string strings_part;
    if (shared->external || !ResolvePart(workbook, shared->target, &strings_part)) {
      *error = Tr("the workbook's shared strings lie outside it");
      return false;
    }
    SharedStringsReader strings;
    strings.strings = &s->strings;
    strings.max_value = limits.max_cell_bytes;
    if (ReadWholePart(zip, strings_part, limits.max_strings_bytes, &strings, error) < 0) {
      return false;
    }
  }
  const int opened = xlsx::OpenPart(zip, sheet_part, limits.max_sheet_bytes, &s->sheet, error);
  if (opened < 0) return false;
  if (opened == 0) {
    *error = Tr("not an .xlsx workbook: its first sheet, %s, is not in it", Quoted(sheet_part));
    return false;
  }
  s->reader.strings = &s->strings;
  s->reader.limits = limits;
  s->parser = xlsx::MakeParser(&s->reader);
  if (s->parser == nullptr) {
    *error = Tr("out of memory");
    return false;
  }
  return true;
}

// Opens the zip that source reads (which it takes, freeing it when the zip cannot be opened)
// and the workbook in it into *input.
bool OpenFromSource(std::unique_ptr<XlsxState> state, zip_source_t* source,
                    zip_error_t* source_error, const XlsxLimits& limits, XlsxInput* input,
                    std::string* error) {
  if (source == nullptr) {
    *error = Tr("cannot be read as a zip: %s", zip_error_strerror(source_error));
    return false;
  }
  zip_error_t open_error;
  zip_error_init(&open_error);
  state->zip.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &open_error));
  if (state->zip == nullptr) {
    zip_source_free(source);
    *error = Tr("a damaged zip file: %s", zip_error_strerror(&open_error));
    zip_error_fini(&open_error);
    return false;
  }
  zip_error_fini(&open_error);
  if (!OpenWorkbook(state.get(), limits, error)) return false;
  input->state = std::move(state);
  input->error.clear();
  input->error_row = 0;
  return true;
}

}  // namespace

XlsxInput::XlsxInput() = default;
XlsxInput::XlsxInput(XlsxInput&&) noexcept = default;
XlsxInput& XlsxInput::operator=(XlsxInput&&) noexcept = default;
XlsxInput::~XlsxInput() = default;

bool LooksLikeZip(std::string_view first_bytes) {
  return first_bytes.starts_with("PK\x03\x04") || first_bytes.starts_with("PK\x05\x06");
}

bool OpenXlsxFile(int fd, const XlsxLimits& limits, XlsxInput* input, std::string* error) {
  const int own = SysDuplicate(fd);
  FILE* file = own < 0 ? nullptr : fdopen(own, "rb");
  if (file == nullptr) {
    if (own >= 0) SysClose(own);
    *error = Tr("cannot be opened again to be read as a zip");
    return false;
  }
  zip_error_t source_error;
  zip_error_init(&source_error);
  // The source closes the file when it goes.
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &source_error);
  if (source == nullptr) std::fclose(file);
  const bool opened =
      OpenFromSource(std::make_unique<XlsxState>(), source, &source_error, limits, input, error);
  zip_error_fini(&source_error);
  return opened;
}

bool OpenXlsxBytes(std::string bytes, const XlsxLimits& limits, XlsxInput* input,
                   std::string* error) {
  auto state = std::make_unique<XlsxState>();
  state->bytes = std::move(bytes);
  zip_error_t source_error;
  zip_error_init(&source_error);
  zip_source_t* source =
      zip_source_buffer_create(state->bytes.data(), state->bytes.size(), 0, &source_error);
  const bool opened = OpenFromSource(std::move(state), source, &source_error, limits, input, error);
  zip_error_fini(&source_error);
  return opened;
}

int64_t ReadXlsxCsv(XlsxInput* input, char* bytes, int64_t size) {
  XlsxState& s = *input->state;
  SheetReader& reader = s.reader;
  while (s.given == reader.csv.size() && !s.ended && !s.failed) {
    reader.csv.clear();
    s.given = 0;
    const int64_t n = ReadPart(&s.sheet, s.chunk.data(), s.chunk.size(), &input->error);
    if (n < 0 ||
        !xlsx::ParseXml(&reader, s.sheet, s.chunk.data(), static_cast<size_t>(n), &input->error)) {
      s.failed = true;
      input->error_row = std::max<int64_t>(reader.row, 1);
    }
    if (n == 0) s.ended = true;
  }
  const size_t n = std::min(reader.csv.size() - s.given, static_cast<size_t>(size));
  if (n == 0 && s.failed) return -1;
  std::copy_n(reader.csv.data() + s.given, n, bytes);
  s.given += n;
  return static_cast<int64_t>(n);
}

int64_t SheetRowOfLine(const XlsxInput& input, int64_t line) {
  const auto& lines = input.state->reader.lines;
  const auto after = std::upper_bound(lines.begin(), lines.end(), std::make_pair(line, INT64_MAX));
  return after == lines.begin() ? line : line + std::prev(after)->second;
}

std::string_view XlsxSheetName(const XlsxInput& input) { return input.state->sheet_name; }

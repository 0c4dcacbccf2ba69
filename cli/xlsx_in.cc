#include "cli/xlsx_in.h"

#include <expat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "cli/quote.h"
#include "text/cp866.h"

namespace {

// The last row and column that a sheet can have.
constexpr int64_t kLastRow = 1048576;
constexpr int kLastColumn = 16384;
// Unpacked bytes read and parsed at a time.
constexpr size_t kChunkBytes = 64 * 1024;

std::string SizeName(int64_t bytes) {
  constexpr int64_t kMib = int64_t{1} << 20;
  return bytes % kMib == 0 ? std::to_string(bytes / kMib) + " MiB"
                           : std::to_string(bytes) + " bytes";
}

// --- The zip.

struct ZipDiscard {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Zip = std::unique_ptr<zip_t, ZipDiscard>;

// A part of the package (a member of the zip) being unpacked, within a limit.
struct Part {
  std::string name;  // its path in the zip
  std::unique_ptr<zip_file_t, ZipFileClose> file;
  int64_t unpacked = 0;
  int64_t limit = 0;
  int64_t size = 0;  // what the zip says it unpacks to
};

std::string TooLarge(const Part& part) {
  return Quoted(part.name) + " unpacks to more than " + SizeName(part.limit) +
         ", more than a workbook of applicants holds";
}

// Opens the part of the zip at name (letter case aside, as part names go). Returns 1 when it is
// open, 0 when the zip has none, -1 when it cannot be read (*error set).
int OpenPart(zip_t* zip, const std::string& name, int64_t limit, Part* part, std::string* error) {
  const zip_int64_t index = zip_name_locate(zip, name.c_str(), ZIP_FL_NOCASE);
  if (index < 0) return 0;
  part->name = name;
  part->unpacked = 0;
  part->limit = limit;
  // The size is known before anything is unpacked: one past the limit ends there.
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &stat) != 0 ||
      (stat.valid & ZIP_STAT_SIZE) == 0) {
    *error = Quoted(name) + " cannot be unpacked: " + zip_error_strerror(zip_get_error(zip));
    return -1;
  }
  if (stat.size > static_cast<uint64_t>(limit)) {
    *error = TooLarge(*part);
    return -1;
  }
  part->size = static_cast<int64_t>(stat.size);
  part->file.reset(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
  if (part->file == nullptr) {
    *error = Quoted(name) + " cannot be unpacked: " + zip_error_strerror(zip_get_error(zip));
    return -1;
  }
  return 1;
}

// Unpacks up to size bytes more of the part; returns how many, 0 at its end, -1 with *error set
// when the zip is damaged there (its check sum wrong, or the part unpacking to another size than
// the zip says: a zip bomb that lies ends at the size it gives) or the part passes its limit.
int64_t ReadPart(Part* part, char* bytes, size_t size, std::string* error) {
  // One byte more than the size leaves shows that the part unpacks to more.
  const auto room = static_cast<uint64_t>(part->size - part->unpacked + 1);
  const zip_int64_t n = zip_fread(part->file.get(), bytes, std::min<uint64_t>(size, room));
  if (n < 0) {
    *error = Quoted(part->name) +
             " cannot be unpacked: " + zip_error_strerror(zip_file_get_error(part->file.get()));
    return -1;
  }
  part->unpacked += n;
  if (part->unpacked > part->size || (n == 0 && part->unpacked < part->size)) {
    *error = Quoted(part->name) + " cannot be unpacked: it unpacks to " +
             (n == 0 ? "fewer" : "more") + " bytes than the zip says (" +
             std::to_string(part->size) + ")";
    return -1;
  }
  return n;
}

// --- XML.

// A part's XML as expat reads it: each element's start and end with its local name (any prefix
// left out) and its depth (the root 1), and the text in it. A handler may stop the reading with
// a reason.
struct XmlReader {
  virtual ~XmlReader() = default;
  virtual void Start(std::string_view name, int depth, const XML_Char** attributes) = 0;
  virtual void End(std::string_view name, int depth) = 0;
  virtual void Text(std::string_view /*text*/) {}

  void Stop(std::string reason) {
    if (!stop_reason.empty()) return;
    stop_reason = std::move(reason);
    XML_StopParser(parser, XML_FALSE);
  }

  XML_Parser parser = nullptr;
  int depth = 0;
  std::string stop_reason;
};

std::string_view LocalName(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The value of the attribute whose local name is name, or null.
const XML_Char* Attribute(const XML_Char** attributes, std::string_view name) {
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    if (LocalName(attributes[i]) == name) return attributes[i + 1];
  }
  return nullptr;
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* reader = static_cast<XmlReader*>(data);
  reader->Start(LocalName(name), ++reader->depth, attributes);
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
  auto* reader = static_cast<XmlReader*>(data);
  reader->End(LocalName(name), reader->depth--);
}

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  static_cast<XmlReader*>(data)->Text(std::string_view(text, static_cast<size_t>(length)));
}

// No part of a workbook has a document type: one is refused at its start, before any entity it
// would declare is read, so that nothing is expanded (no "billion laughs") or fetched.
void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<XmlReader*>(data)->Stop("holds a DOCTYPE, which no part of a workbook has");
}

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

// A parser that reads into reader. Null when memory is short.
Parser MakeParser(XmlReader* reader) {
  Parser parser(XML_ParserCreate("UTF-8"));
  if (parser == nullptr) return parser;
  reader->parser = parser.get();
  XML_SetUserData(parser.get(), reader);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
  return parser;
}

// Parses the next n bytes of part's XML, the last ones when n is 0. False with *error set when
// the XML is not well-formed or a handler stopped it.
bool Parse(XmlReader* reader, const Part& part, const char* bytes, size_t n, std::string* error) {
  if (XML_Parse(reader->parser, bytes, static_cast<int>(n), n == 0) == XML_STATUS_OK) return true;
  if (!reader->stop_reason.empty()) {
    *error = Quoted(part.name) + " " + reader->stop_reason;
  } else {
    *error = Quoted(part.name) + " is not well-formed XML at its line " +
             std::to_string(XML_GetCurrentLineNumber(reader->parser)) + ", column " +
             std::to_string(XML_GetCurrentColumnNumber(reader->parser)) + " (" +
             XML_ErrorString(XML_GetErrorCode(reader->parser)) + ")";
  }
  return false;
}

// Reads the whole of the part at name into reader. Returns 1 when read, 0 when the zip has no
// such part, -1 with *error set.
int ReadWholePart(zip_t* zip, const std::string& name, int64_t limit, XmlReader* reader,
                  std::string* error) {
  Part part;
  if (const int opened = OpenPart(zip, name, limit, &part, error); opened <= 0) return opened;
  const Parser parser = MakeParser(reader);
  if (parser == nullptr) {
    *error = "out of memory";
    return -1;
  }
  std::vector<char> chunk(kChunkBytes);
  for (;;) {
    const int64_t n = ReadPart(&part, chunk.data(), chunk.size(), error);
    if (n < 0 || !Parse(reader, part, chunk.data(), static_cast<size_t>(n), error)) return -1;
    if (n == 0) return 1;
  }
}

// --- The package's parts and how they name each other.

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;
};

struct RelationshipsReader : XmlReader {
  std::vector<Relationship> list;

  void Start(std::string_view name, int depth, const XML_Char** attributes) override {
    if (depth != 2 || name != "Relationship") return;
    Relationship r;
    if (const XML_Char* id = Attribute(attributes, "Id")) r.id = id;
    if (const XML_Char* type = Attribute(attributes, "Type")) r.type = type;
    if (const XML_Char* target = Attribute(attributes, "Target")) r.target = target;
    const XML_Char* mode = Attribute(attributes, "TargetMode");
    r.external = mode != nullptr && std::string_view(mode) == "External";
    list.push_back(std::move(r));
  }
  void End(std::string_view, int) override {}
};

// The relationships part of the part at source ("xl/workbook.xml": "xl/_rels/workbook.xml.rels";
// the package itself, "": "_rels/.rels").
std::string RelationshipsOf(std::string_view source) {
  const size_t slash = source.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : source.substr(0, slash + 1);
  const std::string_view file = slash == std::string_view::npos ? source : source.substr(slash + 1);
  return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

// The part that a relationship of the part at source names by target: from the package's root
// when target begins with "/", otherwise from source's folder, with "." and ".." taken as
// paths take them. False when it would climb out of the package.
bool ResolvePart(std::string_view source, std::string_view target, std::string* part) {
  std::vector<std::string_view> segments;
  auto take = [&segments](std::string_view path, bool last_too) {
    while (!path.empty()) {
      const size_t slash = path.find('/');
      const std::string_view segment = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      if (!last_too && slash == std::string_view::npos) break;  // the source's own name
      if (segment.empty() || segment == ".") continue;
      if (segment == "..") {
        if (segments.empty()) return false;
        segments.pop_back();
        continue;
      }
      segments.push_back(segment);
    }
    return true;
  };
  if (!target.starts_with('/') && !take(source, /*last_too=*/false)) return false;
  if (!take(target, /*last_too=*/true) || segments.empty()) return false;
  part->clear();
  for (const std::string_view segment : segments) {
    if (!part->empty()) part->push_back('/');
    part->append(segment);
  }
  return true;
}

bool EndsWith(std::string_view text, std::string_view end) { return text.ends_with(end); }

// The first relationship of a type that ends with type_end ("/officeDocument"), or null.
const Relationship* OfType(const std::vector<Relationship>& list, std::string_view type_end) {
  for (const Relationship& r : list) {
    if (EndsWith(r.type, type_end)) return &r;
  }
  return nullptr;
}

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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The code unit of an escape _xHHHH_ at text[i], or -1 when none stands there.
int32_t EscapeAt(std::string_view text, size_t i) {
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return -1;
  int32_t unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const int digit = HexDigit(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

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
        return Stop("names a row " + Quoted(r) + ", which no sheet has (1 to " +
                    std::to_string(kLastRow) + ")");
      }
    }
    if (number <= row) {
      return Stop("has row " + std::to_string(number) + " after row " + std::to_string(row));
    }
    if (number > kLastRow) {
      return Stop("has a row past " + std::to_string(kLastRow) + ", the last a sheet has");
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
      if (at == 0) return Stop("names a cell " + Quoted(r) + ", which no sheet has");
    }
    if (at <= column) {
      return Stop("has cell " + ColumnName(at) + std::to_string(row) + " after cell " +
                  ColumnName(column) + std::to_string(row));
    }
    if (at > kLastColumn) return Stop("has a cell past column XFD, the last a sheet has");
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
          return Stop("has cell " + ColumnName(cell_column) + std::to_string(row) +
                      " name shared string " + Quoted(raw) + ", of " +
                      std::to_string(strings->Count()) + " in the workbook");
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
        next_line += std::count(value.begin(), value.end(), '\n');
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
  Zip zip;
  std::string sheet_name;
  SharedStrings strings;
  Part sheet;
  SheetReader reader;
  Parser parser;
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
  if (OpenPart(zip, "mimetype", 256, &part, &error) <= 0) return false;
  char bytes[257];
  const int64_t n = ReadPart(&part, bytes, sizeof(bytes), &error);
  if (n <= 0) return false;
  *what = std::string(bytes, static_cast<size_t>(n));
  return what->starts_with("application/vnd.oasis.opendocument.");
}

// Reads the relationships part of source into *list. False with *error set when it cannot be
// read; an empty list when there is none.
bool ReadRelationships(zip_t* zip, std::string_view source, const XlsxLimits& limits,
                       std::vector<Relationship>* list, std::string* error) {
  RelationshipsReader reader;
  if (ReadWholePart(zip, RelationshipsOf(source), limits.max_part_bytes, &reader, error) < 0) {
    return false;
  }
  *list = std::move(reader.list);
  return true;
}

// Finds the first sheet and reads the shared strings, then opens the sheet.
bool OpenWorkbook(XlsxState* s, const XlsxLimits& limits, std::string* error) {
  zip_t* const zip = s->zip.get();
  std::vector<Relationship> package;
  if (!ReadRelationships(zip, "", limits, &package, error)) return false;
  const Relationship* office = OfType(package, "/officeDocument");
  std::string workbook;
  if (office == nullptr || office->external || !ResolvePart("", office->target, &workbook)) {
    std::string mimetype;
    if (IsOpenDocument(zip, &mimetype)) {
      *error = "an OpenDocument file (" + Quoted(mimetype) +
               "), not an .xlsx workbook: save it as .xlsx or as CSV";
    } else {
      *error = "a zip file, but not an .xlsx workbook: it names no office document";
    }
    return false;
  }
  WorkbookReader book;
  const int read = ReadWholePart(zip, workbook, limits.max_part_bytes, &book, error);
  if (read < 0) return false;
  if (read == 0 || !book.found) {
    *error = "not an .xlsx workbook: " + Quoted(workbook) +
             (read == 0 ? ", which it names, is not in it" : " names no sheet");
    return false;
  }
  s->sheet_name = book.sheet_name;
  std::vector<Relationship> parts;
  if (!ReadRelationships(zip, workbook, limits, &parts, error)) return false;
  const Relationship* sheet = nullptr;
  for (const Relationship& r : parts) {
    if (r.id == book.sheet_id) sheet = &r;
  }
  std::string sheet_part;
  if (sheet == nullptr || sheet->external || !ResolvePart(workbook, sheet->target, &sheet_part)) {
    *error = "the workbook does not say where its first sheet, " + Quoted(book.sheet_name) + ", is";
    return false;
  }
  if (!EndsWith(sheet->type, "/worksheet")) {
    *error = "the workbook's first sheet, " + Quoted(book.sheet_name) +
             ", is not a sheet of cells (a chart?)";
    return false;
  }
  if (const Relationship* shared = OfType(parts, "/sharedStrings"); shared != nullptr) {
    std::string strings_part;
    if (shared->external || !ResolvePart(workbook, shared->target, &strings_part)) {
      *error = "the workbook's shared strings lie outside it";
      return false;
    }
    SharedStringsReader strings;
    strings.strings = &s->strings;
    strings.max_value = limits.max_cell_bytes;
    if (ReadWholePart(zip, strings_part, limits.max_strings_bytes, &strings, error) < 0) {
      return false;
    }
  }
  const int opened = OpenPart(zip, sheet_part, limits.max_sheet_bytes, &s->sheet, error);
  if (opened < 0) return false;
  if (opened == 0) {
    *error = "not an .xlsx workbook: its first sheet, " + Quoted(sheet_part) + ", is not in it";
    return false;
  }
  s->reader.strings = &s->strings;
  s->reader.limits = limits;
  s->parser = MakeParser(&s->reader);
  if (s->parser == nullptr) {
    *error = "out of memory";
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
    *error = std::string("cannot be read as a zip: ") + zip_error_strerror(source_error);
    return false;
  }
  zip_error_t open_error;
  zip_error_init(&open_error);
  state->zip.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &open_error));
  if (state->zip == nullptr) {
    zip_source_free(source);
    *error = std::string("a damaged zip file: ") + zip_error_strerror(&open_error);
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
  const int own = dup(fd);
  FILE* file = own < 0 ? nullptr : fdopen(own, "rb");
  if (file == nullptr) {
    if (own >= 0) close(own);
    *error = "cannot be opened again to be read as a zip";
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
    if (n < 0 || !Parse(&reader, s.sheet, s.chunk.data(), static_cast<size_t>(n), &input->error)) {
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

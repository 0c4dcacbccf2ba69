/*
 * Unpacks the parts of a zip chunk by chunk, each within a byte limit, and feeds them to an expat
 * parser that calls an XmlReader's Start, End and Text. The order is OpenPart, MakeParser, then
 * ReadPart and ParseXml in turn until ReadPart gives 0; ReadWholePart is that loop for a part read
 * in one go, and ReadRelationships runs it over a relationships part. A reader can end its own
 * parse through Stop, and ParseXml then reports the reason it left. The path and escape helpers at
 * the end touch neither zip nor parser.
 */
#include "cli/formats/xlsx_package.h"

#include <algorithm>
#include <utility>

#include "cli/encodings/quote.h"
#include "cli/language/language.h"

namespace xlsx {

namespace {

// Whole MiB are named as such, anything else in bytes: 16777216 gives 16 MiB, 1000 gives 1000
// bytes.
std::string SizeName(int64_t bytes) {
  constexpr int64_t kMib = int64_t{1} << 20;
  return bytes % kMib == 0 ? Tr("%lld MiB", bytes / kMib)
                           : TrN("%lld byte", "%lld bytes", bytes, bytes);
}

std::string TooLarge(const Part& part) {
  return Tr("%s unpacks to more than %s, more than a workbook of applicants holds",
            Quoted(part.name), SizeName(part.limit));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Gives 1 with the part open, 0 when the zip has no such part (*part and *error are then
// untouched), -1 with *error set. The limit must not be negative: the comparison below would turn
// it into a huge unsigned number.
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
    *error = Tr("%s cannot be unpacked: %s", Quoted(name), zip_error_strerror(zip_get_error(zip)));
    return -1;
  }
  // Compared unsigned, before the cast below, so that a size too large for int64_t is refused here
  // and cannot turn negative.
  if (stat.size > static_cast<uint64_t>(limit)) {
    *error = TooLarge(*part);
    return -1;
  }
  part->size = static_cast<int64_t>(stat.size);
  part->file.reset(zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0));
  if (part->file == nullptr) {
    *error = Tr("%s cannot be unpacked: %s", Quoted(name), zip_error_strerror(zip_get_error(zip)));
    return -1;
  }
  return 1;
}

int64_t ReadPart(Part* part, char* bytes, size_t size, std::string* error) {
  // One byte more than the size leaves shows that the part unpacks to more.
  const auto room = static_cast<uint64_t>(part->size - part->unpacked + 1);
  // With size 100 and all 100 bytes unpacked, room is still 1: reading 0 bytes then proves the
  // end, and reading 1 makes unpacked 101, the error below. The caller's size must be above 0, or
  // the empty read would look like a part cut short.
  const zip_int64_t n = zip_fread(part->file.get(), bytes, std::min<uint64_t>(size, room));
  if (n < 0) {
    *error = Tr("%s cannot be unpacked: %s", Quoted(part->name),
                zip_error_strerror(zip_file_get_error(part->file.get())));
    return -1;
  }
  part->unpacked += n;
  if (part->unpacked > part->size || (n == 0 && part->unpacked < part->size)) {
    *error = n == 0 ? Tr("%s cannot be unpacked: it unpacks to fewer bytes than the zip says "
                         "(%lld)",
                         Quoted(part->name), part->size)
                    : Tr("%s cannot be unpacked: it unpacks to more bytes than the zip says (%lld)",
                         Quoted(part->name), part->size);
    return -1;
  }
  return n;
}

void XmlReader::Stop(std::string reason) {
  // The first reason stands, since expat may still make some calls back after it is told to stop.
  // An empty reason would count as none, so each caller must give some text.
  if (!stop_reason.empty()) return;
  stop_reason = std::move(reason);
  XML_StopParser(parser, XML_FALSE);
}

// The prefix is dropped, not looked up: r:id and id both give id.
std::string_view LocalName(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Takes the first match in expat's list of name and value pairs, which a null ends. The value is
// expat's own and lasts only for the callback, so a reader that keeps it must copy it.
const XML_Char* Attribute(const XML_Char** attributes, std::string_view name) {
  for (int i = 0; attributes[i] != nullptr; i += 2) {
    if (LocalName(attributes[i]) == name) return attributes[i + 1];
  }
  return nullptr;
}

namespace {

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* reader = static_cast<XmlReader*>(data);
  // Counted up before the call here and down after it in OnEnd, so that an element's Start and End
  // get the same depth: 1 for the root, 2 for its children.
  reader->Start(LocalName(name), ++reader->depth, attributes);
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
  auto* reader = static_cast<XmlReader*>(data);
  reader->End(LocalName(name), reader->depth--);
}

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  // Expat may hand over one run of text in several pieces, so a reader has to join them until the
  // element ends.
  static_cast<XmlReader*>(data)->Text(std::string_view(text, static_cast<size_t>(length)));
}

// No part of a workbook has a document type: one is refused at its start, before any entity it
// would declare is read, so that nothing is expanded (no "billion laughs") or fetched.
void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<XmlReader*>(data)->Stop(Tr("holds a DOCTYPE, which no part of a workbook has"));
}

}  // namespace

Parser MakeParser(XmlReader* reader) {
  // No encoding given: the part's own declaration or byte order mark says which it is.
  Parser parser(XML_ParserCreate(nullptr));
  if (parser == nullptr) return parser;
  // The reader only borrows the parser, which the returned Parser owns, while expat keeps the
  // reader's address: the reader must stay where it is until parsing is done.
  reader->parser = parser.get();
  XML_SetUserData(parser.get(), reader);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetStartDoctypeDeclHandler(parser.get(), OnDoctype);
  return parser;
}

bool ParseXml(XmlReader* reader, const Part& part, const char* bytes, size_t n,
              std::string* error) {
  // An n of 0 tells expat that the document is over; an element left unclosed at the end shows
  // only at that call.
  if (XML_Parse(reader->parser, bytes, static_cast<int>(n), n == 0) == XML_STATUS_OK) return true;
  // Looked at first, because after Stop expat's own error says only that parsing was aborted.
  if (!reader->stop_reason.empty()) {
    *error = Quoted(part.name) + " " + reader->stop_reason;
  } else {
    *error = Tr("%s is not well-formed XML at its line %lld, column %lld (%s)", Quoted(part.name),
                static_cast<int64_t>(XML_GetCurrentLineNumber(reader->parser)),
                static_cast<int64_t>(XML_GetCurrentColumnNumber(reader->parser)),
                XML_ErrorString(XML_GetErrorCode(reader->parser)));
  }
  return false;
}

int ReadWholePart(zip_t* zip, const std::string& name, int64_t limit, XmlReader* reader,
                  std::string* error) {
  Part part;
  if (const int opened = OpenPart(zip, name, limit, &part, error); opened <= 0) return opened;
  const Parser parser = MakeParser(reader);
  if (parser == nullptr) {
    *error = Tr("out of memory");
    return -1;
  }
  std::vector<char> chunk(kChunkBytes);
  for (;;) {
    const int64_t n = ReadPart(&part, chunk.data(), chunk.size(), error);
    // The final read of 0 bytes goes through ParseXml too, before the loop ends, so that a
    // document cut short is refused.
    if (n < 0 || !ParseXml(reader, part, chunk.data(), static_cast<size_t>(n), error)) return -1;
    if (n == 0) return 1;
  }
}

namespace {

struct RelationshipsReader : XmlReader {
  std::vector<Relationship> list;

  void Start(std::string_view name, int depth, const XML_Char** attributes) override {
    // Only children of the root count. An attribute left out leaves its field empty, and without a
    // TargetMode the target is internal.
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

}  // namespace

bool ResolvePart(std::string_view source, std::string_view target, std::string* part) {
  std::string path;
  // Without a slash in source, rfind gives npos, and npos + 1 wraps to 0: the folder is empty.
  if (!target.starts_with('/')) path = source.substr(0, source.rfind('/') + 1);
  path += target;
  std::vector<std::string_view> segments;
  for (std::string_view rest = path; !rest.empty();) {
    const size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment == "..") {
      if (segments.empty()) return false;
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
  }
  part->clear();
  for (const std::string_view segment : segments) {
    if (!part->empty()) part->push_back('/');
    part->append(segment);
  }
  return !part->empty();
}

// Only the end of the type is compared, so types that differ before it match alike. The first
// match wins; the pointer is into list and holds only while list is unchanged.
const Relationship* OfType(const std::vector<Relationship>& list, std::string_view type_end) {
  for (const Relationship& r : list) {
    if (r.type.ends_with(type_end)) return &r;
  }
  return nullptr;
}

bool ReadRelationships(zip_t* zip, std::string_view source, int64_t limit,
                       std::vector<Relationship>* list, std::string* error) {
  RelationshipsReader reader;
  // A missing part (0) is no failure: the list comes out empty. On failure *list keeps what it
  // had.
  if (ReadWholePart(zip, RelationshipsOf(source), limit, &reader, error) < 0) {
    return false;
  }
  *list = std::move(reader.list);
  return true;
}

// Gives the code of the escape that begins at i, or -1: _x000D_ gives 13. Since _x0000_ gives 0,
// callers must test for >= 0. The length is checked first, which keeps the reads up to i + 6
// inside the text.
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

}  // namespace xlsx

// The package that an .xlsx workbook is: a zip whose members (its parts) are XML and name each
// other by relationships. What the workbook reading (cli/formats/xlsx_in.h) takes of it, each step
// bounded for a file from outside: a part is unpacked through libzip within a limit and never
// past the size that the zip gives; its XML is read through expat and may hold no DOCTYPE, so
// that no entity is declared, expanded or fetched; a relationship's target is resolved inside
// the package, never out of it. Messages name a part by its path, quoted. And the escape by which
// a cell's text carries what XML cannot.
#ifndef VERMOLA_CLI_FORMATS_XLSX_PACKAGE_H_
#define VERMOLA_CLI_FORMATS_XLSX_PACKAGE_H_

#include <expat.h>
#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// Unpacked bytes read and parsed at a time.
inline constexpr size_t kChunkBytes = size_t{64} * 1024;

struct ZipDiscard {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
// An open zip, discarded (never written) when it goes.
using Zip = std::unique_ptr<zip_t, ZipDiscard>;

// A part being unpacked.
struct Part {
  std::string name;  // its path in the zip
  std::unique_ptr<zip_file_t, ZipFileClose> file;
  int64_t limit = 0;     // of its unpacked bytes
  int64_t size = 0;      // what the zip says it unpacks to, at most the limit
  int64_t unpacked = 0;  // so far
};

// Opens the part of the zip at name (letter case aside, as part names go), when it unpacks to no
// more than limit bytes. Returns 1 when it is open, 0 when the zip has none, -1 with *error set
// when it cannot be unpacked or passes the limit.
int OpenPart(zip_t* zip, const std::string& name, int64_t limit, Part* part, std::string* error);

// Unpacks up to size bytes more of the part; returns how many, 0 at its end, -1 with *error set
// when the zip is damaged there: its check sum wrong, or the part unpacking to another size than
// the zip says (a zip bomb that lies ends at the size it gives).
int64_t ReadPart(Part* part, char* bytes, size_t size, std::string* error);

// A part's XML as expat reads it: each element's start and end with its local name (any prefix
// left out) and its depth (the root's is 1), and the text in it. A handler may stop the reading
// with a reason.
struct XmlReader {
  virtual ~XmlReader() = default;
  virtual void Start(std::string_view name, int depth, const XML_Char** attributes) = 0;
  virtual void End(std::string_view name, int depth) = 0;
  virtual void Text(std::string_view /*text*/) {}

  // Ends the reading; the first reason given is the one said.
  void Stop(std::string reason);

  XML_Parser parser = nullptr;
  int depth = 0;
  std::string stop_reason;
};

// name without its prefix: "x:row" is "row".
std::string_view LocalName(std::string_view name);

// The value of the attribute among attributes (name, value, ..., null) whose local name is name,
// or null.
const XML_Char* Attribute(const XML_Char** attributes, std::string_view name);

struct ParserFree {
  void operator()(XML_ParserStruct* parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

// A parser that reads into reader, refusing a DOCTYPE. Null when memory is short.
Parser MakeParser(XmlReader* reader);

// Parses the next n bytes of part's XML, the last ones when n is 0. False with *error set when
// the XML is not well-formed or a handler stopped the reading.
[[nodiscard]] bool ParseXml(XmlReader* reader, const Part& part, const char* bytes, size_t n,
                            std::string* error);

// Reads the whole of the part at name into reader, within limit. Returns 1 when read, 0 when the
// zip has no such part, -1 with *error set.
int ReadWholePart(zip_t* zip, const std::string& name, int64_t limit, XmlReader* reader,
                  std::string* error);

// A relationship of a part: the target that Id names, of a Type.
struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;  // a target outside the package, never read
};

// Reads the relationships of the part at source (of the package itself for "") into *list,
// within limit. False with *error set when they cannot be read; an empty list when there are
// none.
[[nodiscard]] bool ReadRelationships(zip_t* zip, std::string_view source, int64_t limit,
                                     std::vector<Relationship>* list, std::string* error);

// The part that a relationship of the part at source names by target: from the package's root
// when target begins with "/", otherwise from source's folder, with "." and ".." taken as paths
// take them. False when it would climb out of the package or names none.
[[nodiscard]] bool ResolvePart(std::string_view source, std::string_view target, std::string* part);

// The first relationship in list of a type that ends with type_end ("/officeDocument"), or null.
const Relationship* OfType(const std::vector<Relationship>& list, std::string_view type_end);

// The UTF-16 code unit of the escape _xHHHH_ that stands at text[i] (in a text of a cell, one
// that XML cannot carry, or the _ of such an escape), or -1 when none stands there.
int32_t EscapeAt(std::string_view text, size_t i);

}  // namespace xlsx

#endif  // VERMOLA_CLI_FORMATS_XLSX_PACKAGE_H_

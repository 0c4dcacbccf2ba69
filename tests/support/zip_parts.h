// Zip files made in memory through libzip, for the tests and the fuzz target of the .xlsx
// reading: a workbook's parts as given, each member packed (deflated) or stored as it is.
#ifndef VERMOLA_TESTS_SUPPORT_ZIP_PARTS_H_
#define VERMOLA_TESTS_SUPPORT_ZIP_PARTS_H_

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

// One member of a zip: its name and its bytes.
struct ZipPart {
  std::string name;
  std::string bytes;
};

// The bytes of a zip that holds parts in their order, deflated (or stored when store); empty
// when libzip cannot make it.
inline std::string ZipOf(const std::vector<ZipPart>& parts, bool store = false) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (buffer == nullptr) return "";
  zip_source_keep(buffer);
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
  bool made = zip != nullptr;
  for (size_t i = 0; made && i < parts.size(); ++i) {
    zip_source_t* part = zip_source_buffer(zip, parts[i].bytes.data(), parts[i].bytes.size(), 0);
    const zip_int64_t index =
        part == nullptr ? -1 : zip_file_add(zip, parts[i].name.c_str(), part, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      if (part != nullptr) zip_source_free(part);
      made = false;
      break;
    }
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                             store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  if (zip != nullptr && made && zip_close(zip) != 0) made = false;
  if (zip != nullptr && !made) zip_discard(zip);
  std::string bytes;
  if (made && zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(zip_source_tell(buffer)));
    zip_source_seek(buffer, 0, SEEK_SET);
    if (zip_source_read(buffer, bytes.data(), bytes.size()) !=
        static_cast<zip_int64_t>(bytes.size())) {
      bytes.clear();
    }
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return bytes;
}

inline constexpr char kSheetNamespace[] =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr char kRelationshipsNamespace[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The parts of a workbook of one sheet named "Sheet1", whose XML is sheet, with shared strings
// of that XML when it is not empty.
inline std::vector<ZipPart> WorkbookParts(const std::string& sheet,
                                          const std::string& shared_strings = "") {
  const std::string type = std::string(kRelationshipsNamespace) + "/";
  std::vector<ZipPart> parts = {
      {"_rels/.rels",
       "<?xml version=\"1.0\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           type + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") +
                              kSheetNamespace + "\" xmlns:r=\"" + kRelationshipsNamespace +
                              "\"><sheets><sheet name=\"Sheet1\" sheetId=\"1\" "
                              "r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           type + "worksheet\" Target=\"worksheets/sheet1.xml\"/>" +
           (shared_strings.empty() ? ""
                                   : "<Relationship Id=\"rId2\" Type=\"" + type +
                                         "sharedStrings\" Target=\"sharedStrings.xml\"/>") +
           "</Relationships>"},
      {"xl/worksheets/sheet1.xml", sheet},
  };
  if (!shared_strings.empty()) parts.push_back({"xl/sharedStrings.xml", shared_strings});
  return parts;
}

// A sheet's XML whose sheetData holds rows (the XML of its row elements).
inline std::string SheetXml(const std::string& rows) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"") +
         kSheetNamespace + "\"><sheetData>" + rows + "</sheetData></worksheet>";
}

// Shared strings' XML of these string items (the XML of their si elements).
inline std::string SharedStringsXml(const std::string& items) {
  return std::string("<?xml version=\"1.0\"?><sst xmlns=\"") + kSheetNamespace + "\">" + items +
         "</sst>";
}

#endif  // VERMOLA_TESTS_SUPPORT_ZIP_PARTS_H_

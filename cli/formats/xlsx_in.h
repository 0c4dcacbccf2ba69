// An .xlsx workbook (Office Open XML, as spreadsheets save it) read as the CSV that import reads:
// its first sheet, a row of the sheet a row of CSV (UTF-8, fields parted by commas, every value
// in quotes, rows ended by LF), so that the rows go through the CSV import's columns, checks and
// messages as they are. The zip is read through libzip and its XML through expat; nothing of it
// is ever written to the disk.
//
// A cell gives its value as the spreadsheet stored it: a text (shared, inline, or in rich text
// runs) as its characters, the _xHHHH_ escapes of control characters undone; a number as the
// stored decimal, one that is a whole number as its digits (9.0 as 9, 1E5 as 100000); a date
// as its day number, a boolean as 1 or 0, a formula as its last value. Cells left out are empty
// fields, rows without a value are passed over, and the first row with a value is the header:
// the rows under it have its width, or more where a cell lies past it.
//
// Whatever the file holds, the reading ends with an error rather than going on without bound:
// every part is unpacked within a limit of its own (a zip bomb ends there), the XML may hold no
// DOCTYPE (so no entity is declared or expanded, and none is fetched), and a part is found only
// inside the zip, by a path that cannot climb out of it.
#ifndef VERMOLA_CLI_FORMATS_XLSX_IN_H_
#define VERMOLA_CLI_FORMATS_XLSX_IN_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// True when bytes, the first of a file, begin as a zip archive does (every .xlsx file does).
bool LooksLikeZip(std::string_view first_bytes);

// What one reading may take. REQUIRES: max_strings_bytes below 4 GiB, which the shared
// strings' offsets hold.
struct XlsxLimits {
  int64_t max_sheet_bytes = int64_t{2} << 30;      // the sheet's XML, unpacked
  int64_t max_strings_bytes = int64_t{256} << 20;  // the shared strings' XML, unpacked
  int64_t max_part_bytes = int64_t{16} << 20;      // the workbook's other parts, unpacked
  // A value past max_cell_bytes keeps its first max_cell_bytes + 1 bytes; once a row's values
  // come to more than max_row_bytes, its further cells are left out. Either is then too long
  // for a CSV reader that has those limits, which says so.
  size_t max_cell_bytes = size_t{32767} * 3;
  size_t max_row_bytes = size_t{1} << 20;
};

struct XlsxState;

// A workbook being read. Closes what it has open when it goes.
struct XlsxInput {
  std::unique_ptr<XlsxState> state;
  // Once ReadXlsxCsv has given -1: why, and the row of the sheet where that was found.
  std::string error;
  int64_t error_row = 0;

  XlsxInput();
  XlsxInput(XlsxInput&&) noexcept;
  XlsxInput& operator=(XlsxInput&&) noexcept;
  ~XlsxInput();
};

// Opens the workbook in the file open at fd (which stays the caller's: it is duplicated) and
// reads what its sheet needs: which sheet is first, and the shared strings. False with *error
// set, for a message after the file's name, when it is not a workbook or is damaged.
// REQUIRES: fd is open for reading on a regular file.
[[nodiscard]] bool OpenXlsxFile(int fd, const XlsxLimits& limits, XlsxInput* input,
                                std::string* error);

// As OpenXlsxFile, for a workbook's bytes held in memory.
[[nodiscard]] bool OpenXlsxBytes(std::string bytes, const XlsxLimits& limits, XlsxInput* input,
                                 std::string* error);

// Puts up to size bytes of the sheet as CSV into bytes and returns how many; 0 at its end; -1
// when the sheet is damaged or passes a limit (input->error says why), after the rows before
// that point have been given. Every later call gives -1 too. REQUIRES: the workbook is open.
int64_t ReadXlsxCsv(XlsxInput* input, char* bytes, int64_t size);

// The row of the sheet where the CSV's line (from 1) begins, as far as ReadXlsxCsv has given it.
int64_t SheetRowOfLine(const XlsxInput& input, int64_t line);

// The first sheet's name, as the workbook gives it (UTF-8). REQUIRES: the workbook is open.
std::string_view XlsxSheetName(const XlsxInput& input);

#endif  // VERMOLA_CLI_FORMATS_XLSX_IN_H_

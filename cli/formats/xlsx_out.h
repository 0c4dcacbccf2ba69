// The export as an .xlsx workbook (Office Open XML), written through libxlsxwriter: one sheet,
// "applicants", a header row of the CSV's column names (position first with positions, deleted
// last with every record), and a row for each record. The texts are text cells in columns kept
// as text, so that a spreadsheet never takes one for a number, a date, a percentage, a boolean
// or a formula, not even when someone types into the column; the numbers and the flags are
// numbers. Every stored byte comes back through import: the characters that XML cannot carry
// (the control characters but tab and LF) and a text that would read as such an escape go as
// the _xHHHH_ escapes that spreadsheets undo.
#ifndef VERMOLA_CLI_FORMATS_XLSX_OUT_H_
#define VERMOLA_CLI_FORMATS_XLSX_OUT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "data/record/applicant.h"
#include "file/file.h"

// The most records a sheet holds under its header row.
inline constexpr int64_t kMaxXlsxRecords = 1048575;

struct XlsxBook;

// A workbook being written. What it has made goes when it goes.
struct XlsxExport {
  std::unique_ptr<XlsxBook> book;

  XlsxExport();
  XlsxExport(XlsxExport&&) noexcept;
  XlsxExport& operator=(XlsxExport&&) noexcept;
  ~XlsxExport();
};

// Starts a workbook in a file of its own that no name reaches, in $TMPDIR (else /tmp), and
// writes its header row. False with *error set when it cannot be made.
[[nodiscard]] bool StartXlsx(bool with_position, bool with_deleted, XlsxExport* xlsx,
                             std::string* error);

// Adds record as the next row; position is its place in the data file (from 0), deleted the
// value of the deleted column. REQUIRES: fewer than kMaxXlsxRecords rows added before.
void AddXlsxRow(XlsxExport* xlsx, const Applicant& record, int64_t position, bool deleted);

// Closes the workbook, which makes its file. False with *error set when it cannot be made.
[[nodiscard]] bool FinishXlsx(XlsxExport* xlsx, std::string* error);

// Writes the file that FinishXlsx made to out. False with *error set when it cannot be read
// back; a failure to write out is left for out's closing to report.
[[nodiscard]] bool WriteXlsx(XlsxExport* xlsx, File* out, std::string* error);

#endif  // VERMOLA_CLI_FORMATS_XLSX_OUT_H_

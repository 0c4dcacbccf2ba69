#include "cli/formats/xlsx_out.h"

#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/csv/csv_columns.h"
#include "cli/formats/xlsx_package.h"
#include "cli/language/language.h"
#include "file/io_status.h"
#include "file/sys_calls.h"
#include "file/temporary.h"
#include "text/cp866.h"

namespace {

using Kind = CsvKind;
using Column = CsvColumn;
constexpr const auto& kColumns = kCsvColumns;

// The folder for the workbook's files while it is made.
std::string ScratchFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// text, UTF-8, as a text cell carries it: each control character that XML cannot carry (all
// but tab and LF; CR would be read back as LF), and the _ of an escape that stands in the text,
// written as an escape _xHHHH_, which the reader undoes.
std::string CellText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || xlsx::EscapeAt(text, i) >= 0) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "_x%04X_", static_cast<unsigned>(c));
      out.append(escape);
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// libxlsxwriter says what goes wrong on the standard error as well as in what it returns; the
// command says it in a line of its own. While one lives, the standard error goes nowhere.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(SysDuplicate(STDERR_FILENO)) {
    const int null = SysOpen("/dev/null", O_WRONLY | O_CLOEXEC, 0);
    if (saved_ >= 0 && null >= 0) SysDuplicateTo(null, STDERR_FILENO);
    if (null >= 0) SysClose(null);
  }
  // The standard error is given back by a plain dup2, outside the tests' fault seam: between two
  // open descriptors it fails only when interrupted, and a fault there would silence the command's
  // own message of what went wrong.
  ~QuietStandardError() {
    if (saved_ < 0) return;
    while (dup2(saved_, STDERR_FILENO) < 0 && errno == EINTR) {
    }
    SysClose(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
};

// A column's width, in characters: its longest value or its name, with a little room.
double WidthOf(std::string_view name, int longest) {
  return static_cast<double>(std::max(static_cast<int>(name.size()), longest) + 2);
}

}  // namespace

// The workbook being made, in a scratch file that libxlsxwriter writes by the name that reaches
// its open descriptor.
struct XlsxBook {
  File scratch;
  std::string scratch_name;  // /proc/self/fd/N
  std::string folder;        // for libxlsxwriter's own scratch files
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* sheet = nullptr;
  lxw_format* text = nullptr;  // the text columns' format: text, whatever is typed into them
  bool with_position = false;
  bool with_deleted = false;
  int64_t records = 0;

  ~XlsxBook() {
    if (workbook != nullptr) lxw_workbook_free(workbook);
  }
};

XlsxExport::XlsxExport() = default;
XlsxExport::XlsxExport(XlsxExport&&) noexcept = default;
XlsxExport& XlsxExport::operator=(XlsxExport&&) noexcept = default;
XlsxExport::~XlsxExport() = default;

bool StartXlsx(bool with_position, bool with_deleted, XlsxExport* xlsx, std::string* error) {
  auto book = std::make_unique<XlsxBook>();
  book->folder = ScratchFolder();
  book->with_position = with_position;
  book->with_deleted = with_deleted;
  CreateScratchFile(&book->scratch, book->folder + "/vermola-export.xlsx", 1);
  if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
    *error = failure.error != 0
                 ? Tr("cannot make a scratch file in %s for the workbook: %s", book->folder,
                      std::strerror(failure.error))
                 : Tr("cannot make a scratch file in %s for the workbook", book->folder);
    return false;
  }
  book->scratch_name = "/proc/self/fd/" + std::to_string(book->scratch.fd);
  // Row by row into scratch files of its own, so that memory holds one row at a time.
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = book->folder.data();
  {
    const QuietStandardError quiet;
    book->workbook = workbook_new_opt(book->scratch_name.c_str(), &options);
  }
  if (book->workbook != nullptr) book->sheet = workbook_add_worksheet(book->workbook, "applicants");
  if (book->sheet != nullptr) book->text = workbook_add_format(book->workbook);
  if (book->text == nullptr) {
    *error = Tr("cannot start the workbook (memory is short)");
    return false;
  }
  format_set_num_format(book->text, "@");
  lxw_format* const heading = workbook_add_format(book->workbook);
  if (heading != nullptr) format_set_bold(heading);

  lxw_col_t column = 0;
  if (with_position) {
    worksheet_set_column(book->sheet, column, column, WidthOf("position", 7), nullptr);
    worksheet_write_string(book->sheet, 0, column++, "position", heading);
  }
  const size_t count = with_deleted ? kCsvColumnCount : kDeletedCsvColumn;
  for (size_t c = 0; c < count; ++c, ++column) {
    const Column& field = kColumns[c];
    const bool text = field.kind == Kind::kText;
    const std::string name(field.name);
    worksheet_set_column(book->sheet, column, column, WidthOf(name, text ? field.capacity : 5),
                         text ? book->text : nullptr);
    worksheet_write_string(book->sheet, 0, column, name.c_str(), heading);
  }
  worksheet_freeze_panes(book->sheet, 1, 0);
  xlsx->book = std::move(book);
  return true;
}

void AddXlsxRow(XlsxExport* xlsx, const Applicant& record, int64_t position, bool deleted) {
  XlsxBook& book = *xlsx->book;
  const auto row = static_cast<lxw_row_t>(++book.records);
  lxw_col_t column = 0;
  if (book.with_position) {
    worksheet_write_number(book.sheet, row, column++, static_cast<double>(position + 1), nullptr);
  }
  const size_t count = book.with_deleted ? kCsvColumnCount : kDeletedCsvColumn;
  for (size_t c = 0; c < count; ++c, ++column) {
    const Column& field = kColumns[c];
    switch (field.kind) {
      case Kind::kNumber:
        worksheet_write_number(book.sheet, row, column,
                               GetNumber(record, NumberField{field.offset}), nullptr);
        break;
      case Kind::kFlag: {
        const bool set =
            c == kDeletedCsvColumn ? deleted : GetFlag(record, FlagField{field.offset}) != 0;
        worksheet_write_number(book.sheet, row, column, set ? 1 : 0, nullptr);
        break;
      }
      case Kind::kText: {
        const std::string_view text = GetText(record, TextField{field.offset, field.capacity});
        // An empty text is no cell at all, as a spreadsheet has it.
        if (text.empty()) break;
        const std::string cell = CellText(cp866::ToUtf8(text));
        worksheet_write_string(book.sheet, row, column, cell.c_str(), book.text);
        break;
      }
    }
  }
}

bool FinishXlsx(XlsxExport* xlsx, std::string* error) {
  XlsxBook& book = *xlsx->book;
  lxw_error closed = LXW_NO_ERROR;
  int reason = 0;  // the system's, when a call of the library's failed
  {
    const QuietStandardError quiet;
    errno = 0;
    closed = workbook_close(book.workbook);
    reason = errno;
  }
  book.workbook = nullptr;  // closing frees it, whatever it returns
  if (closed == LXW_NO_ERROR) return true;
  std::string said = lxw_strerror(closed);
  if (said.ends_with('.')) said.pop_back();
  *error = reason != 0 ? Tr("the workbook could not be made in %s: %s (%s)", book.folder, said,
                            std::strerror(reason))
                       : Tr("the workbook could not be made in %s: %s", book.folder, said);
  return false;
}

bool WriteXlsx(XlsxExport* xlsx, File* out, std::string* error) {
  XlsxBook& book = *xlsx->book;
  // The scratch file's faults are said here; out's are left to its closing.
  const auto read_back = [&book, error] {
    const IoFailure failure = TakeIoFailure();
    if (failure.status == 0) return true;
    *error = failure.error != 0 ? Tr("the workbook made in %s cannot be read back: %s", book.folder,
                                     std::strerror(failure.error))
                                : Tr("the workbook made in %s cannot be read back", book.folder);
    return false;
  };
  const int64_t length = FileLength(&book.scratch);
  SeekRecord(&book.scratch, 0);
  if (!read_back()) return false;
  std::vector<char> piece(size_t{1} << 20);
  for (int64_t at = 0; at < length && !IoStatusPending();) {
    const int64_t n = std::min<int64_t>(length - at, static_cast<int64_t>(piece.size()));
    int64_t read = 0;
    ReadRecords(&book.scratch, piece.data(), n, &read);
    if (!read_back()) return false;
    WriteText(out, std::string_view(piece.data(), static_cast<size_t>(n)));
    at += n;
  }
  return true;
}

// import: the CSV read as a stream (converted to UTF-8 on the way when it is in another
// encoding, its delimiter taken from its header line unless one is given) and checked row by
// row, the records of the good rows written as they come into the new data file, a file that no
// name reaches yet, after the place where the data file's records end (data/record/replace.h:
// AppendFile), so that memory holds one row however long the CSV. Only when every row is good is
// the data file replaced by it, in one step under its lock, which is held to put the data file's
// records in front of the new ones alone: a slow input never keeps an operator's add waiting.
// Otherwise nothing is changed at all.
//
// An .xlsx workbook, known by its first bytes, is read as the CSV of its first sheet
// (cli/formats/xlsx_in.h), whose rows go the same way; their lines are named by the sheet's rows.
//
// A CSV with the column position (export --positions) corrects the records its rows name
// (cli/commands/corrections.h) in one replacement under the lock: its new records are kept aside in
// a scratch file, the corrections in memory (as many as the file has records at most), planned
// against the file under the lock.
//
// On a database's table (cli/commands/database_commands.h) every good row is kept aside the same
// way, in a scratch file in the folder of temporary files, until the whole input is read and
// checked; then the table takes all of them, and the corrections, in one transaction.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/commands/corrections.h"
#include "cli/commands/database_commands.h"
#include "cli/csv/csv.h"
#include "cli/csv/csv_records.h"
#include "cli/encodings/quote.h"
#include "cli/encodings/transcode.h"
#include "cli/formats/xlsx_in.h"
#include "cli/language/language.h"
#include "cli/process/process.h"
#include "data/record/data_file.h"
#include "data/record/replace.h"
#include "file/file.h"
#include "file/io_status.h"
#include "file/sys_calls.h"
#include "file/temporary.h"
#include "text/text.h"

namespace {

// No value of any column takes more than 25 characters of at most 3 bytes each; a field this
// long is refused even where --cut would cut it, before the rest of it is read.
constexpr size_t kMaxFieldBytes = 1024;
// A row of the most columns and a position, each of the longest field quoted, with every quote
// doubled.
constexpr size_t kMaxRowBytes = (kMaxCsvColumns + 1) * (2 * kMaxFieldBytes + 3);
// Faults written one a line; the rows refused after them are only counted.
constexpr int64_t kMaxErrorLines = 100;
// Records written a piece of 256 KiB or so at a time, as the replacement writes them.
constexpr size_t kPieceRecords = 2048;
// Stands for the reason of a failure in a message made before the failure: no text that goes
// into a message holds it (a file name's control bytes are escaped).
constexpr std::string_view kReasonMark = "\x1f";

// Every failure of an import says what became of the data file.
int Refuse(const std::string& reason) { return Fail(Tr("%s; nothing was added", reason)); }

// The rows that name records by their positions, and the header's columns.
struct PositionRows {
  int column = -1;  // of the position in the CSV; -1 when it has none
  std::vector<std::string> names;
  std::vector<Correction> corrections;
};

// The faults of the rows, written as they are found, up to kMaxErrorLines lines.
struct Faults {
  std::string input_name;   // for the start of each line
  int64_t lines = 0;        // written
  int64_t count = 0;        // all of them
  int64_t rows_unsaid = 0;  // rows refused whose faults were not written
  bool not_utf8 = false;    // a value was not UTF-8
  std::string utf16;        // the encoding that a header of unknown names looks like

  void Take(std::vector<ImportError>* errors) {
    if (errors->empty()) return;
    bool unsaid = false;
    for (const ImportError& e : *errors) {
      ++count;
      if (e.not_utf8) not_utf8 = true;
      if (lines >= kMaxErrorLines) {
        unsaid = true;
        continue;
      }
      std::string line = input_name + ":" + std::to_string(e.line) + ": ";
      if (!e.column.empty()) line += e.column + ": ";
      line += e.reason;
      line = LineForPeople(line);
      std::fwrite(line.data(), 1, line.size(), stderr);
      ++lines;
    }
    if (unsaid) ++rows_unsaid;
    errors->clear();
  }
};

// The records of the good rows, kept aside: of rows that only add records, in the new data file
// itself, from where the data file's records end (an AppendFile); of a CSV with positions, in a
// scratch file.
struct KeptRecords {
  AppendFile append;
  File scratch;
  File* file = nullptr;  // the one of them that they go into; none with --dry-run: only counted
  std::string failing;   // what a failure to write them is said of
  int64_t count = 0;
  std::vector<Applicant> piece;

  void Put(const Applicant& record) {
    ++count;
    if (file == nullptr) return;
    piece.push_back(record);
    if (piece.size() >= kPieceRecords) Flush();
  }
  void Flush() {
    if (!piece.empty()) WriteRecords(file, piece.data(), static_cast<int64_t>(piece.size()));
    piece.clear();
  }
};

// How the rows were read, for --dry-run and the closing line.
struct Reading {
  InputEncoding encoding = InputEncoding::kUtf8;
  char delimiter = ',';
  ValueReading values;
  int64_t empty_rows = 0;  // of empty fields alone, passed over
  bool workbook = false;   // an .xlsx workbook's first sheet
  std::string sheet_name;  // its name
};

// The delimiter of the input: the one given, or the one that parts the names of its header
// line, or by default a comma (for --excel a semicolon).
char DelimiterOf(const Invocation& invocation, CsvReader* reader, CsvError* error) {
  if (invocation.delimiter_given) return invocation.delimiter;
  char delimiter = 0;
  if (DelimiterOfHeader(PeekFirstLine(reader, error), &delimiter)) return delimiter;
  return invocation.format == ExportFormat::kExcel ? ';' : ',';
}

// A header line read as one column, which another delimiter would part, is most likely a
// header whose names are mistyped: its fault says how to see which.
void HintDelimiter(const CsvRow& header, std::vector<ImportError>* errors) {
  if (header.fields.size() != 1 || errors->empty()) return;
  const std::string_view line = header.fields[0];
  if (line.find(';') != std::string::npos) {
    errors->back().reason =
        Tr("%s (if semicolons part the fields, give --delimiter ';')", errors->back().reason);
  } else if (line.find('\t') != std::string::npos) {
    errors->back().reason =
        Tr("%s (if tabs part the fields, give --delimiter tab)", errors->back().reason);
  }
}

// The UTF-16 that a header read as UTF-8 looks like when a third of its bytes or more are 0
// (UTF-16 without a byte order mark: "utf-16le" when the first byte is a letter's, "utf-16be"
// when it is 0); empty when it does not.
std::string Utf16Guess(const CsvRow& header) {
  size_t bytes = 0;
  size_t zeros = 0;
  for (const std::string_view field : header.fields) {
    bytes += field.size();
    zeros += static_cast<size_t>(std::count(field.begin(), field.end(), '\0'));
  }
  if (bytes < 4 || 3 * zeros < bytes) return "";
  return header.fields[0].starts_with('\0') ? "utf-16be" : "utf-16le";
}

// The CSV being read: its reader over the input (converted to UTF-8 on the way, or the sheet of
// a workbook), the columns of its header, and where the reading stands. It stays where it is
// made: the reader reads through the transcoder or the workbook.
struct Rows {
  std::string start;  // the input's first bytes, read to tell a workbook from a CSV
  bool from_workbook = false;
  XlsxInput workbook;
  Transcoder transcoder;
  CsvReader reader;
  CsvRow row;
  CsvError csv_error;
  CsvColumns columns;
  CsvRead read = CsvRead::kEnd;  // what the last reading gave
  bool header = false;           // a header line was read
  std::vector<ImportError> errors;
  RecordRow record;  // the last row read without a position

  // The line of the input that a line of the CSV stands for: of a workbook, the sheet's row.
  int64_t LineOf(int64_t line) const {
    return from_workbook ? SheetRowOfLine(workbook, line) : line;
  }
};

// The first bytes of the input, enough to tell a zip (an .xlsx workbook) by. A failed read
// leaves its status for the reading of the rows to find.
std::string ReadStart(File* input) {
  std::string start(4, '\0');
  size_t n = 0;
  while (n < start.size()) {
    const int64_t got = ReadSome(input, start.data() + n, static_cast<int64_t>(start.size() - n));
    if (got <= 0) break;
    n += static_cast<size_t>(got);
  }
  start.resize(n);
  return start;
}

// Opens the workbook that the input is into rows->workbook, cells no longer than a CSV's fields
// may be. The zip is read from its end, so an input that is not a file (a pipe) is first kept
// in a file that no name reaches, beside the data file. Returns 0, or the exit code of the
// failure it has reported: the workbook damaged, or an option given that only CSV takes.
int OpenWorkbook(const Invocation& invocation, const std::string& input_name, File* input,
                 Rows* rows) {
  const char* const csv_option = invocation.encoding_given                   ? "--encoding"
                                 : invocation.delimiter_given                ? "--delimiter"
                                 : invocation.format == ExportFormat::kExcel ? "--excel"
                                                                             : nullptr;
  if (csv_option != nullptr) {
    return Refuse(Tr("%s: an .xlsx workbook, which %s (for a CSV) does not fit: leave it out",
                     input_name, csv_option));
  }
  int fd = input->fd;
  File kept;
  struct stat st;
  if (SysFstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    CreateScratchFile(&kept, invocation.data_file, 1);
    WriteRecords(&kept, rows->start.data(), static_cast<int64_t>(rows->start.size()));
    std::vector<char> piece(size_t{1} << 16);
    for (int64_t n; !IoStatusPending() &&
                    (n = ReadSome(input, piece.data(), static_cast<int64_t>(piece.size()))) > 0;) {
      WriteRecords(&kept, piece.data(), n);
    }
    if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
      return Refuse(Tr("%s: cannot be kept beside %s to be read as an .xlsx workbook: %s",
                       input_name, ShownName(invocation.data_file), ReasonOf(failure)));
    }
    fd = kept.fd;
  }
  XlsxLimits limits;
  limits.max_cell_bytes = kMaxFieldBytes;
  limits.max_row_bytes = kMaxRowBytes;
  std::string error;
  if (!OpenXlsxFile(fd, limits, &rows->workbook, &error)) return Refuse(input_name + ": " + error);
  rows->from_workbook = true;
  return 0;
}

// Sets *rows up over input and reads the header line: its delimiter, its columns, and whether it
// has positions (*positions). False when no row is to be read: a header that is wrong (its
// faults taken into *faults), or none, or an error, which FinishRows reports.
bool ReadHeader(File* input, const Invocation& invocation, Rows* rows, Faults* faults,
                PositionRows* positions, Reading* reading) {
  // The first bytes, read already, come first.
  rows->transcoder.source = [input, start = rows->start, given = size_t{0}](
                                char* bytes, int64_t size) mutable -> int64_t {
    if (given < start.size()) {
      const size_t n = std::min(start.size() - given, static_cast<size_t>(size));
      std::copy_n(start.data() + given, n, bytes);
      given += n;
      return static_cast<int64_t>(n);
    }
    const int64_t n = ReadSome(input, bytes, size);
    return IoStatusPending() ? -1 : n;
  };
  rows->transcoder.encoding = invocation.encoding;
  rows->transcoder.named = invocation.encoding_given;
  Transcoder* const transcoder = &rows->transcoder;
  rows->reader.source = WithoutDosEnd(
      [transcoder](char* bytes, int64_t size) { return ReadUtf8(transcoder, bytes, size); });
  if (rows->from_workbook) {
    XlsxInput* const workbook = &rows->workbook;
    rows->reader.source = [workbook](char* bytes, int64_t size) {
      return ReadXlsxCsv(workbook, bytes, size);
    };
    reading->workbook = true;
    reading->sheet_name = XlsxSheetName(rows->workbook);
  }
  rows->reader.max_field_bytes = kMaxFieldBytes;
  rows->reader.max_row_bytes = kMaxRowBytes;
  rows->reader.max_fields = kMaxCsvColumns + 2;
  rows->reader.delimiter =
      rows->from_workbook ? ',' : DelimiterOf(invocation, &rows->reader, &rows->csv_error);
  reading->delimiter = rows->reader.delimiter;
  reading->values.cut = invocation.cut;
  reading->values.translit = invocation.translit;
  reading->values.offer_translit = true;
  reading->values.excel = invocation.format == ExportFormat::kExcel;
  rows->read = ReadCsvRow(&rows->reader, &rows->row, &rows->csv_error);
  reading->encoding = rows->transcoder.reading_as;
  if (rows->read != CsvRead::kRow) return false;
  rows->row.line = rows->LineOf(rows->row.line);
  rows->header = true;
  positions->column = TakePositionColumn(&rows->row);
  for (const std::string_view name : rows->row.fields) {
    const int column = CsvColumnOfName(name);
    positions->names.push_back(column >= 0 ? std::string(CsvColumnName(column))
                                           : LowerAscii(std::string(name)));
  }
  if (!ColumnsOfHeader(rows->row, &rows->columns, &rows->errors)) {
    if (!invocation.delimiter_given && !rows->from_workbook) {
      HintDelimiter(rows->row, &rows->errors);
    }
    if (!invocation.encoding_given && !rows->from_workbook) {
      faults->utf16 = Utf16Guess(rows->row);
    }
    faults->Take(&rows->errors);
    rows->read = CsvRead::kEnd;  // no row means anything under a header that is wrong
    return false;
  }
  return true;
}

// Where the records of the good rows go.
using PutRecord = std::function<void(const Applicant& record)>;

// Reads the rows to the end, the record of each good one put through put (or, with a position,
// into *positions) while no row has been refused; after one is, the rest are only checked, their
// faults taken into *faults. Stops early where a write of the records failed, rows->read then
// kRow.
void ReadMoreRows(Rows* rows, Reading* reading, Faults* faults, PositionRows* positions,
                  const PutRecord& put) {
  for (;;) {
    if (positions->column >= 0) {
      // A row with a position, the usual way: its position taken out before its record is read.
      rows->read = ReadCsvRow(&rows->reader, &rows->row, &rows->csv_error);
      if (rows->read != CsvRead::kRow) return;
      if (IsEmptyRow(rows->row)) {
        ++reading->empty_rows;
        continue;
      }
      rows->row.line = rows->LineOf(rows->row.line);
      int64_t position = -1;
      ImportError error;
      Applicant record;
      if (!TakePosition(&rows->row, positions->column, &position, &error)) {
        rows->errors.push_back(error);
        faults->Take(&rows->errors);
      } else if (!RecordOfRow(rows->row, rows->columns, &reading->values, &record, &rows->errors)) {
        faults->Take(&rows->errors);
      } else if (faults->count > 0) {
        // Only checked: nothing is changed once a row is refused.
      } else if (position >= 0) {
        positions->corrections.push_back({position, rows->row.line, record});
      } else {
        put(record);
      }
    } else {
      const RecordRead got = ReadRecordRow(&rows->reader, rows->columns, &reading->values, true,
                                           &rows->record, &rows->errors, &rows->csv_error);
      if (got == RecordRead::kEnd || got == RecordRead::kError) {
        rows->read = got == RecordRead::kEnd ? CsvRead::kEnd : CsvRead::kError;
        return;
      }
      rows->read = CsvRead::kRow;
      if (got == RecordRead::kEmpty) {
        ++reading->empty_rows;
        continue;
      }
      if (got == RecordRead::kRefused) {
        // The faults' lines, of a workbook its sheet's rows.
        for (ImportError& e : rows->errors) e.line = rows->LineOf(e.line);
        faults->Take(&rows->errors);
      } else if (faults->count == 0) {
        put(rows->record.record);
      }
    }
    if (IoStatusPending()) return;  // the records could not be written
  }
}

// The end of the rows: positions named twice, and how the reading ended, a CSV that is not CSV
// being a fault. Returns 0, or the exit code of a failure it has reported (the input failing).
int FinishRows(Rows* rows, const std::string& input_name, Faults* faults, PositionRows* positions) {
  FindRepeatedPositions(positions->corrections, &rows->errors);
  faults->Take(&rows->errors);
  if (rows->read == CsvRead::kEnd && !rows->header) {
    rows->errors.push_back({1, "", Tr("no header line")});
  } else if (rows->read == CsvRead::kError) {
    if (rows->transcoder.failed) {
      rows->errors.push_back({rows->transcoder.fault_line, "", rows->transcoder.fault});
    } else if (rows->csv_error.input_failed && rows->from_workbook) {
      rows->errors.push_back({rows->workbook.error_row, "", rows->workbook.error});
    } else if (rows->csv_error.input_failed) {
      return Refuse(input_name + ": " + ReasonOf(TakeIoFailure()));
    } else {
      rows->errors.push_back({rows->LineOf(rows->csv_error.line), "", rows->csv_error.reason});
    }
  }
  faults->Take(&rows->errors);
  return 0;
}

// Reads every row of the input into *kept (or, for a row with a position, *positions), its
// faults into *faults. Returns 0, or the exit code of a failure it has reported (the input, or
// the scratch file, failing).
int ReadAllRows(Rows* rows, const std::string& input_name, Faults* faults, KeptRecords* kept,
                PositionRows* positions, Reading* reading) {
  ReadMoreRows(rows, reading, faults, positions,
               [kept](const Applicant& record) { kept->Put(record); });
  if (rows->read == CsvRead::kRow) {  // stopped where the scratch file failed
    FindRepeatedPositions(positions->corrections, &rows->errors);
    faults->Take(&rows->errors);
  } else if (int code = FinishRows(rows, input_name, faults, positions); code != 0) {
    return code;
  }
  kept->Flush();
  std::vector<Applicant>().swap(kept->piece);  // its memory given back before the copy's is had
  if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
    return Refuse(kept->failing + ReasonOf(failure));
  }
  return 0;
}

// "2 rows of empty fields passed over", for the closing line.
std::string EmptyRows(const Reading& reading) {
  return TrN("%lld row of empty fields passed over", "%lld rows of empty fields passed over",
             reading.empty_rows, reading.empty_rows);
}

// "windows-1251, with semicolons between the fields".
std::string HowRead(const Reading& reading) {
  if (reading.workbook)
    return Tr("an .xlsx workbook, its first sheet %s", Quoted(reading.sheet_name));
  const std::string_view name = EncodingName(reading.encoding);
  return reading.delimiter == ';'    ? Tr("%s, with semicolons between the fields", name)
         : reading.delimiter == '\t' ? Tr("%s, with tabs between the fields", name)
                                     : Tr("%s, with commas between the fields", name);
}

// What the rows come to: the records added, and with positions those corrected and left as they
// were.
std::string Outcome(const KeptRecords& kept, const PositionRows& positions,
                    const CorrectionPlan& plan) {
  if (positions.column < 0) {
    return TrN("%lld record added", "%lld records added", kept.count, kept.count);
  }
  const auto corrected = static_cast<int64_t>(plan.records.size());
  return TrN("%lld record corrected", "%lld records corrected", corrected, corrected) + ", " +
         Tr("%lld added", kept.count) + ", " +
         TrN("%lld row as they were", "%lld rows as they were", plan.unchanged, plan.unchanged);
}

// The lines a failure says once the change is under way, made before it: the parts of a message
// before and after the reason (strerror's), which only the failure gives.
struct AroundReason {
  std::string before;
  std::string after;
};

// Splits message at the mark that stands in it for the reason.
AroundReason SplitAtReason(const std::string& message) {
  const size_t at = message.find(kReasonMark);
  if (at == std::string::npos) return {message, ""};
  return {message.substr(0, at), message.substr(at + kReasonMark.size())};
}

// The plan's changes, a line each.
std::string ChangeLines(const CorrectionPlan& plan) {
  std::string lines;
  for (const std::string& change : plan.changes) lines += LineForPeople(change);
  return lines;
}

// Writes the faults found against the data file and says the import refused.
int RefuseRows(const std::string& input_name, std::vector<ImportError>* errors) {
  Faults faults;
  faults.input_name = input_name;
  const int64_t count = static_cast<int64_t>(errors->size());
  faults.Take(errors);
  return Refuse(TrN("%s: %lld error", "%s: %lld errors", count, input_name, count));
}

// With --dry-run: the corrections held against the data file as it is, under its shared lock.
int CheckPositions(const Invocation& invocation, const std::string& input_name,
                   const PositionRows& positions, CorrectionPlan* plan) {
  if (positions.corrections.empty()) return 0;
  File data_file;
  AssignPath(&data_file, invocation.data_file, /*read_only=*/true);
  OpenExisting(&data_file, kApplicantSize);
  LockFile(&data_file, /*exclusive=*/false);
  const int64_t count = FileRecordCount(&data_file);
  std::vector<ImportError> errors;
  const bool good = !IoStatusPending() && PlanCorrections(&data_file, count, positions.names,
                                                          positions.corrections, plan, &errors);
  if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
    return Refuse(ShownName(invocation.data_file) + ": " + ReasonOf(failure));
  }
  return good ? 0 : RefuseRows(input_name, &errors);
}

// The faults of the rows said, and the import refused.
int RefuseFaults(const Invocation& invocation, const std::string& input_name,
                 const Faults& faults) {
  std::string lines;
  if (faults.rows_unsaid > 0) {
    lines += LineForPeople(TrN("%s: %lld more row refused, their faults not written",
                               "%s: %lld more rows refused, their faults not written",
                               faults.rows_unsaid, input_name, faults.rows_unsaid));
  }
  if (!faults.utf16.empty()) {
    lines +=
        LineForPeople(Tr("%s: a third of its bytes or more are 0, as in UTF-16 without a byte "
                         "order mark: name it with --encoding %s",
                         input_name, faults.utf16));
  }
  if (faults.not_utf8 && !invocation.encoding_given) {
    lines += LineForPeople(
        Tr("%s: not UTF-8: name its encoding with --encoding (windows-1251, cp866, koi8-r, utf-16)",
           input_name));
  }
  std::fwrite(lines.data(), 1, lines.size(), stderr);
  return Refuse(TrN("%s: %lld error", "%s: %lld errors", faults.count, input_name, faults.count));
}

// An export --excel read without --excel: a byte order mark, semicolons between the fields and
// texts after the ' that keeps a spreadsheet from taking them for formulas, which would be stored
// with it. Returns 0, or the exit code of the refusal it has said.
int RefuseExcelWithoutExcel(const Invocation& invocation, const Rows& rows, const Reading& reading,
                            const std::string& input_name) {
  if (invocation.format == ExportFormat::kExcel || reading.values.guarded == 0 ||
      !rows.reader.byte_order_mark || reading.delimiter != ';') {
    return 0;
  }
  return Refuse(
      TrN("%s looks like what export --excel writes (a byte order mark, semicolons "
          "between the fields, and %lld text after the ' that keeps a spreadsheet from "
          "taking a text for a formula): give --excel, which takes that ' off",
          "%s looks like what export --excel writes (a byte order mark, semicolons "
          "between the fields, and %lld texts after the ' that keeps a spreadsheet from "
          "taking a text for a formula): give --excel, which takes that ' off",
          reading.values.guarded, input_name, reading.values.guarded));
}

// Replaces the data file by one that holds its records, those that rows correct marked
// deleted, then the corrected records and the new ones kept aside; reading->values.replaced,
// when not 0, goes on the closing line.
int Add(const Invocation& invocation, const std::string& input_name, KeptRecords* kept,
        const PositionRows& positions, const Reading& reading) {
  if (OnDatabase()) {
    // Into the table in one transaction, from the rows kept aside.
    const int64_t replaced = reading.values.replaced;
    const DatabaseImport rows{
        .kept = &kept->scratch,
        .count = kept->count,
        .positions = positions.column >= 0,
        .names = &positions.names,
        .corrections = &positions.corrections,
        .replaced = replaced == 0 ? ""
                                  : "; " + TrN("%lld character replaced",
                                               "%lld characters replaced", replaced, replaced)};
    CorrectionPlan plan;
    std::vector<ImportError> refused;
    const int code = ImportIntoDatabase(invocation, rows, /*dry_run=*/false, &plan, &refused);
    return code < 0 ? RefuseRows(input_name, &refused) : code;
  }
  const std::string& path = invocation.data_file;
  const std::string shown = ShownName(path);
  CorrectionPlan plan;
  std::vector<ImportError> refused;
  bool nothing_to_do = false;
  File data_file;
  AssignPath(&data_file, invocation.data_file);
  const FillNewDataFile fill = [&](File* old_file, int64_t old_count, NewDataFile* out) {
    if (!PlanCorrections(old_file, old_count, positions.names, positions.corrections, &plan,
                         &refused)) {
      return false;
    }
    nothing_to_do = plan.records.empty() && kept->count == 0;
    if (nothing_to_do) return false;
    CopyMarking(old_file, old_count, plan.marked, out);
    PutRecords(out, plan.records.data(), static_cast<int64_t>(plan.records.size()));
    CopyRecords(&kept->scratch, 0, kept->count, out);
    return !IoStatusPending();
  };
  // Every message is made before the change, so that nothing is left to allocate after it but
  // the reason of a failure.
  std::string changes;
  std::string done_line;
  AroundReason not_synced;
  AroundReason unknown;
  const BeforeRename before_rename = [&] {
    changes = ChangeLines(plan);
    const std::string outcome = Outcome(*kept, positions, plan);
    // TRANSLATORS: "2 records added" to the data file; then, with positions, "1 record
    // corrected, 0 added, 21 rows as they were" in it.
    std::string done =
        positions.column < 0 ? Tr("%s to %s", outcome, shown) : Tr("%s in %s", outcome, shown);
    if (reading.values.replaced != 0) {
      done += "; " + TrN("%lld character replaced", "%lld characters replaced",
                         reading.values.replaced, reading.values.replaced);
    }
    if (reading.empty_rows != 0) done += "; " + EmptyRows(reading);
    done_line = LineForPeople(done);
    not_synced = SplitAtReason(
        Tr("%s: %s, but its directory could not be synced to the disk (%s): a power cut now "
           "could take them back; run vermola-data check before importing them again",
           shown, outcome, kReasonMark));
    unknown = SplitAtReason(
        Tr("%s: the new file with the %s could not be put in place, and whether it was cannot "
           "be told (%s): the data file holds all of them or none; run vermola-data check and "
           "count its records before importing again",
           shown, outcome, kReasonMark));
    return BeginCommit();
  };
  ReplaceGuard guard;
  guard.force = invocation.force;
  // Rows without positions only add records: those go into the new file before the lock.
  const Replacement done =
      positions.column < 0
          ? FinishAppend(&data_file, &kept->append, kept->count, before_rename, &guard)
          : ReplaceDataFile(&data_file, fill, before_rename, &guard);
  const IoFailure failure = TakeIoFailure();
  switch (done) {
    case Replacement::kReplaced:
      if (!invocation.quiet) {
        std::fwrite(changes.data(), 1, changes.size(), stdout);
        std::fwrite(done_line.data(), 1, done_line.size(), stdout);
      }
      WarnForced(path, guard);
      return 0;
    case Replacement::kNotSynced:
      WarnForced(path, guard);
      return Fail(not_synced.before + ReasonOf(failure) + not_synced.after);
    case Replacement::kUnknown:
      return Fail(unknown.before + ReasonOf(failure) + unknown.after);
    case Replacement::kRefused:
      return Refuse(GuardRefusal(path, guard));
    case Replacement::kUnchanged:
      break;
  }
  if (!refused.empty()) return RefuseRows(input_name, &refused);
  if (nothing_to_do && failure.status == 0) {
    SayDone(invocation, Tr("%s: every row is as its record is; nothing was changed", shown));
    return 0;
  }
  return Refuse(DataFileFailure(path, failure));
}

}  // namespace

int RunImport(const Invocation& invocation) {
  const std::string& path = invocation.data_file;
  const bool from_stdin = invocation.csv_file == "-";
  const std::string input_name = from_stdin ? "stdin" : ShownName(invocation.csv_file);
  if (int code = OnDatabase() ? 0 : RefuseStandardStreamsOnDataFile(path); code != 0) return code;
  struct stat st;
  if (!OnDatabase() && SysStat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return Refuse(ShownName(path) + ": " +
                  (S_ISDIR(st.st_mode) ? Tr("is a directory") : Tr("is not a regular file")));
  }
  if (int code =
          OnDatabase() ? 0 : RefuseNonDataFile(path, invocation.force, Tr("nothing was added"));
      code != 0) {
    return code;
  }
  // What the replacement would refuse is refused before the input is read, so that an input
  // that cannot be read again (a pipe) is not read in vain; the replacement looks again under the
  // lock. The table has no file to replace.
  if (!invocation.dry_run && !OnDatabase()) {
    ReplaceGuard guard;
    guard.force = invocation.force;
    File data_file;
    AssignPath(&data_file, path);
    if (!ReplacementAllowed(&data_file, &guard)) {
      const IoFailure failure = TakeIoFailure();
      return Refuse(failure.status != 0 ? DataFileFailure(path, failure)
                                        : GuardRefusal(path, guard));
    }
  }
  File input;
  AssignPath(&input, from_stdin ? "" : invocation.csv_file, /*read_only=*/true);
  OpenInput(&input);
  if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
    return Refuse(input_name + ": " + ReasonOf(failure));
  }
  Faults faults;
  faults.input_name = input_name;
  PositionRows positions;
  Reading reading;
  Rows rows;
  rows.start = ReadStart(&input);
  if (LooksLikeZip(rows.start)) {
    if (int code = OpenWorkbook(invocation, input_name, &input, &rows); code != 0) return code;
  }
  const bool header = ReadHeader(&input, invocation, &rows, &faults, &positions, &reading);
  // Every row is read and checked before the data file is locked: the records of the good rows
  // kept aside, the corrections in memory; --dry-run only counts.
  KeptRecords kept;
  if (!invocation.dry_run && header) {
    if (OnDatabase()) {
      // For the table every row is kept aside, in the folder of temporary files, and sent in
      // one transaction once all of them are read and good.
      const std::string beside = InTemporaryFiles("vermola-import");
      CreateScratchFile(&kept.scratch, beside, kApplicantSize);
      kept.file = &kept.scratch;
      kept.failing = Tr("cannot keep the rows aside in %s: ", ShownName(DirectoryOf(beside)));
      if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
        return Refuse(kept.failing + ReasonOf(failure));
      }
    } else if (positions.column < 0) {
      File data_file;
      AssignPath(&data_file, path);
      BeginAppend(&data_file, &kept.append);
      kept.file = &kept.append.file;
      kept.failing = ShownName(path) + ": ";
    } else {
      CreateScratchFile(&kept.scratch, path, kApplicantSize);
      kept.file = &kept.scratch;
      kept.failing = Tr("cannot keep the rows aside beside the data file: ");
    }
    if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
      return Refuse(Tr("cannot make a file beside %s: %s", ShownName(path), ReasonOf(failure)));
    }
  }
  const int code = header ? ReadAllRows(&rows, input_name, &faults, &kept, &positions, &reading)
                          : FinishRows(&rows, input_name, &faults, &positions);
  if (code != 0) return code;
  if (faults.count > 0) return RefuseFaults(invocation, input_name, faults);
  if (int code = RefuseExcelWithoutExcel(invocation, rows, reading, input_name); code != 0) {
    return code;
  }
  const std::string replaced = reading.values.replaced == 0
                                   ? ""
                                   : TrN("%lld character replaced", "%lld characters replaced",
                                         reading.values.replaced, reading.values.replaced);
  if (invocation.dry_run) {
    CorrectionPlan plan;
    if (OnDatabase() && !positions.corrections.empty()) {
      const DatabaseImport rows{.kept = &kept.scratch,
                                .positions = true,
                                .names = &positions.names,
                                .corrections = &positions.corrections,
                                .replaced = ""};
      std::vector<ImportError> refused;
      const int code = ImportIntoDatabase(invocation, rows, /*dry_run=*/true, &plan, &refused);
      if (code < 0) return RefuseRows(input_name, &refused);
      if (code != 0) return code;
    } else if (int code = CheckPositions(invocation, input_name, positions, &plan); code != 0) {
      return code;
    }
    SayDone(invocation, Tr("%s read as %s", input_name, HowRead(reading)));
    for (const std::string& change : plan.changes) SayDone(invocation, change);
    const int64_t checked = kept.count + static_cast<int64_t>(positions.corrections.size());
    std::string line = TrN("%lld record checked", "%lld records checked", checked, checked);
    if (positions.column >= 0) {
      const auto corrected = static_cast<int64_t>(plan.records.size());
      line = TrN("%lld row checked", "%lld rows checked", checked, checked) + ": " +
             TrN("an import would correct %lld record and add %lld",
                 "an import would correct %lld records and add %lld", corrected, corrected,
                 kept.count) +
             "; " +
             TrN("%lld row is as its record is", "%lld rows are as their records are",
                 plan.unchanged, plan.unchanged);
    }
    if (!replaced.empty()) line += (positions.column >= 0 ? "; " : ", ") + replaced;
    if (reading.empty_rows != 0) line += "; " + EmptyRows(reading);
    SayDone(invocation, Tr("%s; nothing was added (--dry-run)", line));
    return 0;
  }
  if (!OnDatabase() && !positions.corrections.empty() && SysStat(path.c_str(), &st) != 0) {
    return Refuse(Tr("%s: %s, and the rows with positions name its records", ShownName(path),
                     std::strerror(errno)));
  }
  if (kept.count == 0 && positions.corrections.empty()) {
    SayDone(invocation, reading.empty_rows == 0 ? Tr("no row in %s; nothing was added", input_name)
                                                : Tr("no row in %s (%s); nothing was added",
                                                     input_name, EmptyRows(reading)));
    return 0;
  }
  return Add(invocation, input_name, &kept, positions, reading);
}

// export and report: the data file loaded into the table, sorted and narrowed by the same code
// as the interactive browse and export, and written as CSV (or in another of export_formats.h)
// or as the report.
//
// Output that turns out to be a terminal gets every control byte of the stored texts (CR and LF
// among them) as the glyph the program's screen shows for it (Esc as ←, BEL as •, CR as ♪),
// never as a control code, and the report its CP866 as characters: a hostile record cannot
// retitle, clear, ring or overwrite the user's terminal. Into a file or a pipe every byte goes as
// stored. No output is ever written into the data file, however it is reached.
#include <cstdio>
#include <vector>

#include "cli/commands.h"
#include "cli/csv_out.h"
#include "cli/csv_records.h"
#include "cli/export_formats.h"
#include "cli/quote.h"
#include "cli/reading.h"
#include "data/table/report.h"
#include "data/table/table.h"
#include "file/file.h"
#include "file/io_status.h"
#include "text/cp866.h"
#include "text/text.h"

namespace {

// Stored CP866 bytes as a terminal is to be given them: every control byte as its glyph, and
// the upper half of CP866 as its characters.
std::string ForTerminal(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size() * 2);
  for (char c : bytes) cp866::AppendUtf8(cp866::DisplayGlyph(static_cast<uint8_t>(c)), &shown);
  return shown;
}

// UTF-8 text made by the export for a terminal: every control byte as its glyph but the line
// ends that the export itself puts (with row, only the one that ends the row: any other comes
// from a stored text, which must not move the cursor).
std::string UtfForTerminal(std::string_view text, bool row) {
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

// The rows of plain CSV into a file or a pipe, written straight into one buffer that goes out
// whenever it is nearly full.
void WritePlainCsvRows(bool all, const std::vector<uint8_t>& deleted, File* out) {
  constexpr size_t kBufferBytes = size_t{1} << 20;
  std::vector<char> buffer(kBufferBytes);
  char* const start = buffer.data();
  char* const full = start + kBufferBytes - kMaxRecordRowBytes;
  char* at = start;
  ForEachShownRecord(Table, [&](const Applicant& record, uint32_t position) {
    at = PutRecordRow(record, all, all && deleted[position] != 0, at);
    if (at >= full) {
      WriteText(out, std::string_view(start, at - start));
      at = start;
    }
  });
  WriteText(out, std::string_view(start, at - start));
}

// Loads the data file for reading only and sorts the table as asked. Returns 0, or the exit
// code of the failure it has already reported.
int Load(const Invocation& invocation) {
  if (int code = LoadForReading(invocation); code != 0) return code;
  if (invocation.sort.given) SortLoadedTable(invocation.sort.key, invocation.sort.ascending);
  return 0;
}

}  // namespace

int RunExport(const Invocation& invocation) {
  LoadedTableGuard loaded;
  if (int code = Load(invocation); code != 0) return code;
  // With --all the selection alone decides what is shown; the file's own Deleted bytes are kept
  // aside, by position, for the deleted column.
  std::vector<uint8_t> deleted;
  if (invocation.all) deleted = TakeDeletedBytes();
  if (invocation.select.given) SelectLoaded(invocation.select);
  File out;
  if (int code = CreateOutput(invocation, &out); code != 0) return code;
  const bool terminal = FileIsTerminal(out);
  // Plain CSV keeps its own loop; the other formats go through their writer.
  const bool plain = IsPlainCsv(invocation);
  ExportWriter writer = MakeExportWriter(invocation);
  const std::string head = plain ? CsvHeader(invocation.all) : ExportHead(writer);
  WriteText(&out, terminal ? UtfForTerminal(head, /*row=*/false) : head);
  if (plain && !terminal) {
    WritePlainCsvRows(invocation.all, deleted, &out);
    return Finish(invocation, &out);
  }
  std::string row;
  ForEachShownRecord(Table, [&](const Applicant& record, uint32_t position) {
    row.clear();
    const bool deleted_column = invocation.all && deleted[position] != 0;
    if (plain) {
      AppendRecordRow(record, invocation.all, deleted_column, &row);
    } else {
      AppendExportRow(&writer, record, position, deleted_column, &row);
    }
    WriteText(&out, terminal ? UtfForTerminal(row, /*row=*/true) : row);
  });
  const std::string tail = ExportTail(writer);
  if (!tail.empty()) WriteText(&out, terminal ? UtfForTerminal(tail, /*row=*/false) : tail);
  if (int code = Finish(invocation, &out); code != 0) return code;
  if (const std::string warning = ExportWarning(writer); !warning.empty()) {
    std::fprintf(stderr, "vermola-data: warning: %s\n", Printable(warning).c_str());
  }
  return 0;
}

int RunReport(const Invocation& invocation) {
  LoadedTableGuard loaded;
  if (int code = Load(invocation); code != 0) return code;
  if (invocation.select.given) SelectLoaded(invocation.select);
  File out;
  if (int code = CreateOutput(invocation, &out); code != 0) return code;
  if (!FileIsTerminal(out)) {
    WriteReport(&out);
    return Finish(invocation, &out);
  }
  WriteText(&out, ForTerminal(ReportHeading()));
  WriteTextLineEnd(&out);
  WriteText(&out, RepeatChar('-', kReportRuleWidth));
  WriteTextLineEnd(&out);
  char line[kReportLineWithEnd];
  ForEachShownRecord(Table, [&](const Applicant& record) {
    PutReportLine(record, line);
    WriteText(&out, ForTerminal(std::string_view(line, kReportLineWidth)));
    WriteTextLineEnd(&out);
  });
  return Finish(invocation, &out);
}

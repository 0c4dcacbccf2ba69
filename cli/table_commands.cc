// export and report: the data file loaded into the table, sorted and narrowed by the same code
// as the interactive browse and export, and written as CSV (or in another of export_formats.h)
// or as the report.
//
// Output that turns out to be a terminal gets every control byte of the stored texts (CR and LF
// among them) as the glyph the program's screen shows for it (Esc as ←, BEL as •, CR as ♪),
// never as a control code, and the report its CP866 as characters: a hostile record cannot
// retitle, clear, ring or overwrite the user's terminal. Into a file or a pipe every byte goes as
// stored. No output is ever written into the data file, however it is reached.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/commands.h"
#include "cli/csv_records.h"
#include "cli/export_formats.h"
#include "cli/quote.h"
#include "data/record/data_file.h"
#include "data/table/report.h"
#include "data/table/select.h"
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

// Releases the table when the command ends, however it ends.
struct LoadedTable {
  ~LoadedTable() { ReleaseTable(); }
};

// True when the output named (not standard output) reaches the data file st describes.
bool OutputIsDataFile(const std::string& output, const struct stat& st) {
  struct stat out;
  return !output.empty() && output != "-" && stat(output.c_str(), &out) == 0 &&
         out.st_dev == st.st_dev && out.st_ino == st.st_ino;
}

// Loads the data file for reading only, sorts the table as asked, and checks that the output
// does not reach the data file. Returns 0, or the exit code of the failure it has already
// reported.
int Load(const Invocation& invocation) {
  const std::string& path = invocation.data_file;
  if (int code = RefuseStandardStreamsOnDataFile(path); code != 0) return code;
  std::string error;
  // The table's load passes over a file it cannot open, so the reason is found out here.
  if (!IsReadableDataFile(path, &error)) return Fail(error);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Fail(ShownName(path) + ": " + std::strerror(errno));
  if (OutputIsDataFile(invocation.output, st)) {
    return Fail(ShownName(invocation.output) +
                ": is the data file, which the output would destroy");
  }
  BindDataFilePath(path, /*read_only=*/true);
  if (!LoadTable()) {
    return Fail(ShownName(path) +
                ": cannot be read (locked by another program for over 3 seconds, a read failed, "
                "or memory is short)");
  }
  if (Table.Count < st.st_size / kApplicantSize) {
    return Fail(ShownName(path) + ": the file could not be read whole");
  }
  if (invocation.sort.given) SortLoadedTable(invocation.sort.key, invocation.sort.ascending);
  return 0;
}

// Hides the records of the table that the selection leaves out, as the dialogue does.
void Select(const SelectOption& option) {
  Selection selection;
  selection.Records = Table.Records;
  selection.Last = LastPosition(Table);
  selection.Key = option.key;
  selection.SearchText = option.fragment;
  selection.Lower = option.lower;
  selection.Upper = option.upper;
  SelectTable(selection);
}

// The output's name for a message.
std::string OutputName(const Invocation& invocation) {
  const bool standard = invocation.output.empty() || invocation.output == "-";
  return standard ? "standard output" : ShownName(invocation.output);
}

// Creates the output file (an empty name or "-": standard output).
int CreateOutput(const Invocation& invocation, File* out) {
  AssignPath(out, invocation.output == "-" ? "" : invocation.output);
  CreateText(out);
  if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
    return Fail(OutputName(invocation) + ": " + ReasonOf(failure));
  }
  return 0;
}

int Finish(const Invocation& invocation, File* out) {
  CloseFile(out);
  const IoFailure failure = TakeIoFailure();
  if (failure.status == 0) return 0;
  // The reader has gone, as with `| head`: nothing to say to anyone.
  if (failure.error == EPIPE) return 1;
  return Fail(OutputName(invocation) + ": cannot be written whole: " + ReasonOf(failure));
}

}  // namespace

int RunExport(const Invocation& invocation) {
  LoadedTable loaded;
  if (int code = Load(invocation); code != 0) return code;
  // With --all the selection alone decides what is shown; the file's own Deleted bytes are kept
  // aside, by position, for the deleted column.
  std::vector<uint8_t> deleted;
  if (invocation.all) {
    deleted.resize(Table.Count);
    for (uint32_t i = 0; i < Table.Count; ++i) {
      deleted[i] = GetFlag(Table.Records[i], Deleted);
      SetFlag(&Table.Records[i], Deleted, 0);
    }
  }
  if (invocation.select.given) Select(invocation.select);
  File out;
  if (int code = CreateOutput(invocation, &out); code != 0) return code;
  const bool terminal = FileIsTerminal(out);
  // Plain CSV keeps its own loop; the other formats go through their writer.
  const bool plain = IsPlainCsv(invocation);
  ExportWriter writer = MakeExportWriter(invocation);
  const std::string head = plain ? CsvHeader(invocation.all) : ExportHead(writer);
  WriteText(&out, terminal ? UtfForTerminal(head, /*row=*/false) : head);
  std::string row;
  for (uint32_t i = 0; i < Table.Count; ++i) {
    if (i + 8 < Table.Count) PrefetchRecordInOrder(Table, i + 8);
    const uint32_t position = PositionInOrder(Table, i);
    const Applicant& record = Table.Records[position];
    if (IsDeleted(record)) continue;
    row.clear();
    const bool deleted_column = invocation.all && deleted[position] != 0;
    if (plain) {
      AppendRecordRow(record, invocation.all, deleted_column, &row);
    } else {
      AppendExportRow(&writer, record, position, deleted_column, &row);
    }
    WriteText(&out, terminal ? UtfForTerminal(row, /*row=*/true) : row);
  }
  const std::string tail = ExportTail(writer);
  if (!tail.empty()) WriteText(&out, terminal ? UtfForTerminal(tail, /*row=*/false) : tail);
  if (int code = Finish(invocation, &out); code != 0) return code;
  if (const std::string warning = ExportWarning(writer); !warning.empty()) {
    std::fprintf(stderr, "vermola-data: warning: %s\n", Printable(warning).c_str());
  }
  return 0;
}

int RunReport(const Invocation& invocation) {
  LoadedTable loaded;
  if (int code = Load(invocation); code != 0) return code;
  if (invocation.select.given) Select(invocation.select);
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
  for (uint32_t i = 0; i < Table.Count; ++i) {
    const Applicant& record = RecordInOrder(Table, i);
    if (IsDeleted(record)) continue;
    PutReportLine(record, line);
    WriteText(&out, ForTerminal(std::string_view(line, kReportLineWidth)));
    WriteTextLineEnd(&out);
  }
  return Finish(invocation, &out);
}

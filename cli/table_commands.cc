// export and report: the data file loaded into the table, sorted and narrowed by the same code
// as the interactive browse and export, and written as CSV (or in another of export_formats.h)
// or as the report.
//
// Output that turns out to be a terminal gets every control byte of the stored texts as the glyph
// the program's screen shows for it (Esc as ←, BEL as •), never as a control code, and the report
// its CP866 as characters: a hostile record cannot retitle, clear or ring the user's terminal.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cli/commands.h"
#include "cli/csv_records.h"
#include "cli/export_formats.h"
#include "data/record/data_file.h"
#include "data/table/report.h"
#include "data/table/select.h"
#include "data/table/table.h"
#include "file/file.h"
#include "file/io_status.h"
#include "text/cp866.h"
#include "text/text.h"

namespace {

// bytes as a terminal is to be given them: line ends as they are, other control bytes as their
// glyphs, and with cp866_text the upper half of CP866 as its characters (CSV is UTF-8 already).
std::string ForTerminal(std::string_view bytes, bool cp866_text) {
  std::string shown;
  shown.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b == '\r' || b == '\n') {
      shown += c;
    } else if (b < 0x20 || b == 0x7F) {
      cp866::AppendUtf8(cp866::DisplayGlyph(b), &shown);
    } else if (cp866_text && b >= 0x80) {
      cp866::AppendUtf8(cp866::ToUnicode(b), &shown);
    } else {
      shown += c;
    }
  }
  return shown;
}

// Releases the table when the command ends, however it ends.
struct LoadedTable {
  ~LoadedTable() { ReleaseTable(); }
};

// Loads the data file for reading only, sorts the table as asked, and checks that -o does not
// name the data file. Returns 0, or the exit code of the failure it has already reported.
int Load(const Invocation& invocation) {
  std::string name;
  std::string error;
  if (!LayerName(invocation.data_file, &name, &error)) return Fail(error);
  // The table's load passes over a file it cannot open, so the reason is found out here.
  if (!IsReadableDataFile(invocation.data_file, &error)) return Fail(error);
  struct stat st;
  if (stat(invocation.data_file.c_str(), &st) != 0) {
    return Fail(invocation.data_file + ": " + std::strerror(errno));
  }
  if (!invocation.output.empty() && invocation.output != "-" &&
      SameFile(cp866::FromUtf8(invocation.output), name)) {
    return Fail(invocation.output + ": is the data file, which the output would destroy");
  }
  BindDataFileForReading(name);
  if (!LoadTable()) {
    return Fail(invocation.data_file +
                ": cannot be read (locked by another program for over 3 seconds, a read failed, "
                "or memory is short)");
  }
  if (Table.Count < st.st_size / kApplicantSize) {
    return Fail(invocation.data_file + ": the file could not be read whole");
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

// Creates the output file (an empty name or "-": standard output).
int CreateOutput(const Invocation& invocation, File* out) {
  std::string name;
  std::string error;
  if (invocation.output != "-" && !LayerName(invocation.output, &name, &error)) {
    return Fail(error);
  }
  AssignFile(out, name);
  CreateText(out);
  const int saved = errno;
  if (TakeIoStatus() != 0) return Fail(invocation.output + ": " + std::strerror(saved));
  return 0;
}

int Finish(const Invocation& invocation, File* out) {
  CloseFile(out);
  const int saved = errno;
  if (TakeIoStatus() != 0) {
    const std::string name = invocation.output.empty() ? "standard output" : invocation.output;
    return Fail(name + ": cannot be written whole: " + std::strerror(saved));
  }
  return 0;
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
  WriteText(&out, terminal ? ForTerminal(head, /*cp866_text=*/false) : head);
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
    WriteText(&out, terminal ? ForTerminal(row, /*cp866_text=*/false) : row);
  }
  const std::string tail = ExportTail(writer);
  if (!tail.empty()) WriteText(&out, terminal ? ForTerminal(tail, /*cp866_text=*/false) : tail);
  if (int code = Finish(invocation, &out); code != 0) return code;
  if (const std::string warning = ExportWarning(writer); !warning.empty()) {
    std::fprintf(stderr, "vermola-data: warning: %s\n", warning.c_str());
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
  WriteText(&out, ForTerminal(ReportHeading(), /*cp866_text=*/true));
  WriteTextLineEnd(&out);
  WriteText(&out, RepeatChar('-', kReportRuleWidth));
  WriteTextLineEnd(&out);
  char line[kReportLineWithEnd];
  for (uint32_t i = 0; i < Table.Count; ++i) {
    const Applicant& record = RecordInOrder(Table, i);
    if (IsDeleted(record)) continue;
    PutReportLine(record, line);
    WriteText(&out, ForTerminal(std::string_view(line, sizeof(line)), /*cp866_text=*/true));
  }
  return Finish(invocation, &out);
}

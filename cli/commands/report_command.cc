// report: the report as the interactive export writes it, for the same sort and selection, into
// a file or onto the standard output (data/table/report.h).
//
// A terminal gets the report's CP866 as characters and every control byte of the stored texts as
// the glyph the program's screen shows for it, never as a control code; into a file or a pipe
// every byte goes as stored. No output is ever written into the data file, however it is reached.
#include <optional>
#include <string>
#include <string_view>

#include "cli/commands/commands.h"
#include "cli/commands/reading.h"
#include "data/table/report.h"
#include "data/table/table.h"
#include "file/file.h"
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

}  // namespace

int RunReport(const Invocation& invocation) {
  LoadedTableGuard loaded;
  PickedRecords picked;
  const bool streams = !ReadsWhole(invocation);
  if (streams) {
    if (int code = PickShown(invocation, false, &picked); code != 0) return code;
  } else {
    if (int code = LoadSorted(invocation); code != 0) return code;
    if (invocation.select.given) SelectLoaded(invocation.select);
  }
  File out;
  if (int code = CreateOutput(invocation, &out); code != 0) return code;
  std::optional<ReportWriter> writer;
  char line[kReportLineWithEnd];
  if (!FileIsTerminal(out)) {
    writer.emplace(&out);
  } else {
    WriteText(&out, ForTerminal(ReportHeading()));
    WriteTextLineEnd(&out);
    WriteText(&out, RepeatChar('-', kReportRuleWidth));
    WriteTextLineEnd(&out);
  }
  const auto put = [&](const Applicant& record) {
    if (writer) {
      writer->Put(record);
      return;
    }
    PutReportLine(record, line);
    WriteText(&out, ForTerminal(std::string_view(line, kReportLineWidth)));
    WriteTextLineEnd(&out);
  };
  if (streams) {
    if (!ForEachPicked(invocation, &picked,
                       [&](const Applicant& record, int64_t, bool) { put(record); })) {
      return 1;
    }
  } else {
    ForEachShownRecord(Table, put);
  }
  if (writer) writer->Finish();
  return Finish(invocation, &out);
}

// Menu item 5: loads the data file into the table, creates the report file named by the operator
// (an empty name means standard output), offers the sort and selection dialogue, and writes the
// report. Nothing is written to the data file.
#include "app/export_command.h"

#include <memory>
#include <string>

#include "app/commands.h"
#include "app/messages.h"
#include "app/report.h"
#include "app/sort_dialog.h"
#include "console/console.h"
#include "console/cp866.h"
#include "console/io_status.h"
#include "console/kit.h"
#include "console/text.h"
#include "data/data_file.h"
#include "data/table.h"

namespace {

constexpr int kFileNameCapacity = 255;

// Bound to the operator's name, created, written and closed within one export.
File ReportFile;

}  // namespace

void WriteReport(File* report) {
  WriteText(report, ReportHeading());
  WriteTextLineEnd(report);
  WriteText(report, RepeatChar('-', kReportRuleWidth));
  WriteTextLineEnd(report);
  if (report->to_console) {
    // Through the screen, line by line.
    std::string line;
    for (uint32_t i = 0; i < Table.Count; ++i) {
      const Applicant& record = Table.Records[i];
      if (IsDeleted(record)) continue;
      line.clear();
      AppendReportLine(record, &line);
      WriteText(report, line);
      WriteTextLineEnd(report);
    }
    return;
  }
  // Lines made from the template straight into one large buffer, handed over when full.
  constexpr size_t kBufferLines = 6000;  // about 1 MiB
  std::unique_ptr<char[]> buffer(new char[kBufferLines * kReportLineWithEnd]);
  char* end = buffer.get();
  char* const last = buffer.get() + (kBufferLines - 1) * kReportLineWithEnd;
  for (uint32_t i = 0; i < Table.Count; ++i) {
    const Applicant& record = Table.Records[i];
    if (IsDeleted(record)) continue;
    end = PutReportLine(record, end);
    if (end > last) {
      WriteText(report, std::string_view(buffer.get(), end - buffer.get()));
      end = buffer.get();
    }
  }
  WriteText(report, std::string_view(buffer.get(), end - buffer.get()));
}

void ExportCommand() {
  if (!LoadTableForCommand()) return;
  Write("Имя файла: "_cp866);
  const std::string name = ReadText(kFileNameCapacity);
  EndEntryLine();

  // The file is created, an existing one emptied, before anything more is asked. A report over
  // the data file would destroy what it is made from, so that name is refused like one the file
  // system refuses.
  const bool over_data_file = SameFile(name, kDataFileName);
  if (!over_data_file) {
    AssignFile(&ReportFile, name);
    CreateText(&ReportFile);
  }
  if (TakeIoStatus() != 0 || over_data_file) {
    WriteLine(kIoErrorMessage);
    ReleaseTable();
    return;
  }
  OfferSortAndSelect();
  WriteReport(&ReportFile);
  ReleaseTable();
  // Closing hands the last buffered text to the system, so only after it is the report known to
  // be written whole; a full disk shows here.
  CloseFile(&ReportFile);
  if (TakeIoStatus() != 0) {
    WriteLine(kIoErrorMessage);
    return;
  }
  Write("Данные записаны в файл "_cp866);
  WriteLine(name);
}

// Menu item 5: loads the data file into the table, creates the report file named by the operator
// (an empty name means standard output), offers the sort and selection dialogue, and writes the
// report. Nothing is written to the data file.
//
// A report whose file is a terminal (standard output on the operator's own terminal, or a name
// such as /dev/tty) goes through the screen instead, where every byte is a glyph: stored texts
// never reach a terminal as control sequences.
#include <string>

#include "app/commands.h"
#include "app/messages.h"
#include "app/sort_dialog.h"
#include "console/console.h"
#include "data/record/data_file.h"
#include "data/table/report.h"
#include "data/table/table.h"
#include "file/file.h"
#include "file/io_status.h"
#include "text/cp866.h"
#include "text/text.h"

namespace {

constexpr int kFileNameCapacity = 255;

// Bound to the operator's name, created, written and closed within one export.
File ReportFile;

// The report's lines on the console, as WriteReport would put them in a file.
void ShowReport() {
  WriteLine(ReportHeading());
  WriteLine(RepeatChar('-', kReportRuleWidth));
  std::string line;
  ForEachShownRecord(Table, [&](const Applicant& record) {
    line.clear();
    AppendReportLine(record, &line);
    WriteLine(line);
  });
}

}  // namespace

void ExportCommand() {
  LoadedTableGuard release;
  if (!LoadTableForCommand()) return;
  Write("Имя файла: "_cp866);
  const std::string name = ReadText(kFileNameCapacity);
  EndEntryLine();

  // The file is created, an existing one emptied, before anything more is asked. A report over
  // the data file would destroy what it is made from, so that name is refused like one the file
  // system refuses; so is the empty name while standard output is the data file.
  const bool over_data_file = SameFile(name, kDataFileName);
  if (!over_data_file) {
    AssignFile(&ReportFile, name);
    CreateText(&ReportFile);
  }
  if (TakeIoStatus() != 0 || over_data_file) {
    WriteLine(kIoErrorMessage);
    return;
  }
  const bool to_screen = FileIsTerminal(ReportFile);
  if (to_screen) CloseFile(&ReportFile);
  OfferSortAndSelect();
  if (to_screen) {
    ShowReport();
  } else {
    LongWork work;
    WriteReport(&ReportFile);
  }
  // Closing hands the last buffered text to the system, so only after it is the report known to
  // be written whole; a full disk shows here.
  if (!to_screen) CloseFile(&ReportFile);
  if (TakeIoStatus() != 0) {
    WriteLine(kIoErrorMessage);
    return;
  }
  Write("Данные записаны в файл "_cp866);
  WriteLine(name);
}

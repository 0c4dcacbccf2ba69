#include "cli/commands/reading.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/commands/database_commands.h"
#include "cli/encodings/quote.h"
#include "cli/language/language.h"
#include "data/record/data_file.h"
#include "data/table/select.h"
#include "data/table/table.h"
#include "file/io_status.h"
#include "file/sys_calls.h"
#include "text/cp866.h"

namespace {

// True when the output named (not standard output) reaches the data file st describes.
bool OutputIsDataFile(const std::string& output, const struct stat& st) {
  struct stat out;
  return !output.empty() && output != "-" && SysStat(output.c_str(), &out) == 0 &&
         out.st_dev == st.st_dev && out.st_ino == st.st_ino;
}

// The context of the headings in the catalogues: a word over a column of a table.
constexpr char kHeading[] = "heading";

struct Heading {
  std::string_view column;
  const char* english;
};

// TRANSLATORS: the headings of the columns of find's and stats' tables, short words over the
// records' fields and the counts; the table is as wide as its headings.
constexpr Heading kHeadings[] = {
    {"position", TrNoopC("heading", "position")},
    {"code", TrNoopC("heading", "code")},
    {"secname", TrNoopC("heading", "secname")},
    {"firstname", TrNoopC("heading", "firstname")},
    {"patronymic", TrNoopC("heading", "patronymic")},
    {"birth", TrNoopC("heading", "birth")},
    {"school", TrNoopC("heading", "school")},
    {"fin", TrNoopC("heading", "fin")},
    {"address", TrNoopC("heading", "address")},
    {"medal", TrNoopC("heading", "medal")},
    {"speciality", TrNoopC("heading", "speciality")},
    {"deleted", TrNoopC("heading", "deleted")},
    {"applicants", TrNoopC("heading", "applicants")},
    {"medallists", TrNoopC("heading", "medallists")},
    {"earliest birth", TrNoopC("heading", "earliest birth")},
    {"latest birth", TrNoopC("heading", "latest birth")},
};

// The output's name for a message.
std::string OutputName(const Invocation& invocation) {
  const bool standard = invocation.output.empty() || invocation.output == "-";
  return standard ? Tr("standard output") : ShownName(invocation.output);
}

}  // namespace

int LoadForReading(const Invocation& invocation) {
  if (OnDatabase()) return LoadDatabaseForReading(invocation);
  const std::string& path = invocation.data_file;
  // The table's load passes over a file it cannot open, so the reason is found out here.
  if (int code = CheckDataFileToOpen(path); code != 0) return code;
  struct stat st;
  if (SysStat(path.c_str(), &st) != 0) return Fail(ShownName(path) + ": " + std::strerror(errno));
  if (OutputIsDataFile(invocation.output, st)) {
    return Fail(
        Tr("%s: is the data file, which the output would destroy", ShownName(invocation.output)));
  }
  BindDataFilePath(path, /*read_only=*/true);
  if (!LoadTable()) {
    return Fail(
        Tr("%s: cannot be read (locked by another program for over 3 seconds, a read "
           "failed, or memory is short)",
           ShownName(path)));
  }
  if (Table.Count < st.st_size / kApplicantSize) {
    return Fail(Tr("%s: the file could not be read whole", ShownName(path)));
  }
  return 0;
}

int LoadSorted(const Invocation& invocation) {
  if (int code = LoadForReading(invocation); code != 0) return code;
  if (invocation.sort.given) SortLoadedTable(invocation.sort.key, invocation.sort.ascending);
  return 0;
}

void SelectLoaded(const SelectOption& option) {
  Selection selection;
  selection.Records = Table.Records;
  selection.Last = LastPosition(Table);
  selection.Key = option.key;
  selection.SearchText = option.fragment;
  selection.Lower = option.lower;
  selection.Upper = option.upper;
  SelectTable(selection);
}

std::vector<uint8_t> TakeDeletedBytes() {
  std::vector<uint8_t> deleted(Table.Count);
  for (uint32_t i = 0; i < Table.Count; ++i) {
    deleted[i] = GetFlag(Table.Records[i], Deleted);
    SetFlag(&Table.Records[i], Deleted, 0);
  }
  return deleted;
}

bool IsPlainCsv(const Invocation& invocation) {
  return invocation.format == ExportFormat::kCsv && invocation.delimiter == ',' &&
         !invocation.positions && !invocation.russian_header &&
         (!invocation.encoding_given || invocation.encoding == InputEncoding::kUtf8);
}

ExportWriter MakeExportWriter(const Invocation& invocation) {
  ExportWriter writer;
  writer.format = invocation.format;
  writer.dialect = invocation.dialect;
  writer.delimiter = invocation.delimiter;
  writer.with_deleted = invocation.all;
  writer.with_position = invocation.positions;
  writer.russian_header = invocation.russian_header;
  return writer;
}

int CreateOutput(const Invocation& invocation, File* out) {
  AssignPath(out, invocation.output == "-" ? "" : invocation.output);
  CreateText(out);
  if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
    return Fail(OutputName(invocation) + ": " + ReasonOf(failure));
  }
  return 0;
}

std::string ColumnHeading(std::string_view column) {
  for (const Heading& heading : kHeadings) {
    if (heading.column == column) return cp866::FromUtf8(TrC(kHeading, heading.english));
  }
  return std::string(column);
}

int Finish(const Invocation& invocation, File* out) {
  CloseFile(out);
  const IoFailure failure = TakeIoFailure();
  if (failure.status == 0) return 0;
  // The reader has gone, as with `| head`: nothing to say to anyone.
  if (failure.error == EPIPE) return 1;
  return Fail(Tr("%s: cannot be written whole: %s", OutputName(invocation), ReasonOf(failure)));
}

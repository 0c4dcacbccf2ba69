/*
 * Gets records from the data file or the database to the output of the reading commands. Unsorted
 * data files take two passes: PickForReading marks positions during ReadForReading's locked pass,
 * then ForEachPicked reads the marked records again without the lock. Otherwise LoadForReading or
 * LoadSorted fills the global Table, which SelectLoaded and TakeDeletedBytes then alter in place.
 * Functions returning int have already reported their failure, so callers just pass on a nonzero
 * code. Output starts with CreateOutput and must end with Finish, where late write errors come to
 * light.
 */
#include "cli/commands/reading.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/commands/commands.h"
#include "cli/commands/database_commands.h"
#include "cli/encodings/quote.h"
#include "cli/language/language.h"
#include "data/record/applicant.h"
#include "data/record/data_file.h"
#include "data/table/select.h"
#include "data/table/table.h"
#include "file/io_status.h"
#include "file/sys_calls.h"
#include "text/cp866.h"

namespace {

// True when the output named (not standard output) reaches the data file st describes.
bool OutputIsDataFile(const std::string& output, const struct stat& st) {
  // Compares device and inode rather than paths, so a link or another spelling of the same path is
  // caught too. An output that does not exist yet fails SysStat and counts as different.
  struct stat out;
  return !output.empty() && output != "-" && SysStat(output.c_str(), &out) == 0 &&
         out.st_dev == st.st_dev && out.st_ino == st.st_ino;
}

// The context of the headings in the catalogues: a word over a column of a table.
constexpr char kHeading[] = "heading";

// column is the key ColumnHeading searches for; english is the text looked up in the catalogue,
// marked by TrNoopC here and translated only at the lookup. The context given to TrNoopC must
// match kHeading.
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

// The checks before a reading command opens the data file: there, readable, and not the output.
// Returns 0 with *st its state, or the exit code of what it has said.
int CheckToRead(const Invocation& invocation, struct stat* st) {
  const std::string& path = invocation.data_file;
  // The table's load passes over a file it cannot open, so the reason is found out here.
  if (int code = CheckDataFileToOpen(path); code != 0) return code;
  // Taken before the file is read: callers later compare the size in *st with the number of
  // records they got.
  if (SysStat(path.c_str(), st) != 0) return Fail(ShownName(path) + ": " + std::strerror(errno));
  if (OutputIsDataFile(invocation.output, *st)) {
    return Fail(
        Tr("%s: is the data file, which the output would destroy", ShownName(invocation.output)));
  }
  return 0;
}

int NotReadWhole(const Invocation& invocation) {
  return Fail(Tr("%s: the file could not be read whole", ShownName(invocation.data_file)));
}

}  // namespace

ReadingWay reading_way;

int ReadFailed(const Invocation& invocation) {
  // The status is taken but not used, so the message lists the possible causes instead of naming
  // one.
  TakeIoStatus();
  return Fail(
      Tr("%s: cannot be read (locked by another program for over 3 seconds, a read "
         "failed, or memory is short)",
         ShownName(invocation.data_file)));
}

bool ReadsWhole(const Invocation& invocation) {
  return invocation.sort.given || reading_way.whole || OnDatabase();
}

int LoadForReading(const Invocation& invocation) {
  // The database branches off first, as CheckToRead examines a data file by its path.
  if (OnDatabase()) return LoadDatabaseForReading(invocation);
  struct stat st;
  if (int code = CheckToRead(invocation, &st); code != 0) return code;
  // LoadTable takes no path, so the binding has to come before it.
  BindDataFilePath(invocation.data_file, /*read_only=*/true);
  if (!LoadTable()) return ReadFailed(invocation);
  // The division drops an incomplete record at the end: a size of ten and a half records asks for
  // 10, and a Count of 9 is refused. A file that grew after SysStat still passes.
  if (Table.Count < st.st_size / kApplicantSize) return NotReadWhole(invocation);
  return 0;
}

int LoadSorted(const Invocation& invocation) {
  if (int code = LoadForReading(invocation); code != 0) return code;
  if (invocation.sort.given) SortLoadedTable(invocation.sort.key, invocation.sort.ascending);
  return 0;
}

int ReadForReading(const Invocation& invocation, RecordBlocks* blocks,
                   const TakeRecords& first_pass) {
  struct stat st;
  if (int code = CheckToRead(invocation, &st); code != 0) return code;
  // The first pass runs only if opening succeeded. Whichever of the two fails, the lock is given
  // back before the failure is reported.
  if (!OpenRecordBlocks(invocation.data_file, reading_way.block_bytes, blocks) ||
      !ReadRecordBlocks(blocks, 0, blocks->records, first_pass)) {
    GiveBackLock(blocks);
    return ReadFailed(invocation);
  }
  GiveBackLock(blocks);
  // Checked after first_pass has seen the records, so whatever it gathered must be discarded when
  // the code is nonzero.
  if (blocks->records < st.st_size / kApplicantSize) return NotReadWhole(invocation);
  return 0;
}

int PickForReading(const Invocation& invocation, bool keep_deleted, const ShownTest& shown,
                   PickedRecords* picked) {
  return ReadForReading(invocation, &picked->blocks,
                        [&](const Applicant* records, int64_t first, int64_t count) {
                          // The marks are sized at the first block because blocks.records is known
                          // only once ReadForReading has opened the file. Positions are file-wide:
                          // with first at 100, k = 3 marks record 103.
                          if (first == 0) {
                            picked->shown.Reset(picked->blocks.records);
                            if (keep_deleted) picked->deleted.Reset(picked->blocks.records);
                          }
                          for (int64_t k = 0; k < count; ++k) {
                            if (shown(records[k])) picked->shown.Mark(first + k);
                            if (keep_deleted && IsDeleted(records[k]))
                              picked->deleted.Mark(first + k);
                          }
                          return true;
                        });
}

int PickShown(const Invocation& invocation, bool all, PickedRecords* picked) {
  // Built once for the whole pass; the lambda borrows it by reference, which holds because
  // PickForReading finishes with the lambda before returning.
  const RecordSelection selection = SelectionOf(invocation.select);
  const bool select = invocation.select.given;
  return PickForReading(
      invocation, all,
      [&](const Applicant& record) {
        return (all || !IsDeleted(record)) && (!select || Selects(selection, record));
      },
      picked);
}

bool ForEachPicked(const Invocation& invocation, PickedRecords* picked, const TakePicked& take) {
  // Without keep_deleted the deleted marks were never sized, so Marked must not be asked; a count
  // of zero short-circuits it.
  const bool kept = picked->deleted.Count() > 0;
  const bool read =
      ReadMarkedRecords(&picked->blocks, picked->shown, [&](const Applicant& record, int64_t p) {
        take(record, p, kept && picked->deleted.Marked(p));
      });
  if (!read) ReadFailed(invocation);
  return read;
}

namespace {

// Leaves Records and Last unset: SelectLoaded fills them in for the table, while SelectionOf tests
// single records and has no table to point at.
Selection SelectionFor(const SelectOption& option) {
  Selection selection;
  selection.Key = option.key;
  selection.SearchText = option.fragment;
  selection.Lower = option.lower;
  selection.Upper = option.upper;
  return selection;
}

}  // namespace

void SelectLoaded(const SelectOption& option) {
  Selection selection = SelectionFor(option);
  selection.Records = Table.Records;
  selection.Last = LastPosition(Table);
  SelectTable(selection);
}

RecordSelection SelectionOf(const SelectOption& option) {
  return MakeRecordSelection(SelectionFor(option));
}

std::vector<uint8_t> TakeDeletedBytes() {
  std::vector<uint8_t> deleted(Table.Count);
  // Each flag is saved before it is cleared. Entry i belongs to Table.Records[i] only while the
  // table keeps its order, so any sorting has to come first.
  for (uint32_t i = 0; i < Table.Count; ++i) {
    deleted[i] = GetFlag(Table.Records[i], Deleted);
    SetFlag(&Table.Records[i], Deleted, 0);
  }
  return deleted;
}

// An encoding that was not given counts as UTF-8; one given explicitly must be UTF-8.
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
  // Both ways of asking for standard output, "-" and no name, become the same empty path.
  AssignPath(out, invocation.output == "-" ? "" : invocation.output);
  CreateText(out);
  if (const IoFailure failure = TakeIoFailure(); failure.status != 0) {
    return Fail(OutputName(invocation) + ": " + ReasonOf(failure));
  }
  return 0;
}

std::string ColumnHeading(std::string_view column) {
  for (const Heading& heading : kHeadings) {
    // The translation is UTF-8 and is converted to match the table's CP866 cells. A column missing
    // from kHeadings falls through and is returned untranslated.
    if (heading.column == column) return cp866::FromUtf8(TrC(kHeading, heading.english));
  }
  return std::string(column);
}

int Finish(const Invocation& invocation, File* out) {
  // Closed before the failure is taken, so that an error in writing out the last buffered text is
  // counted as well.
  CloseFile(out);
  const IoFailure failure = TakeIoFailure();
  if (failure.status == 0) return 0;
  // The reader has gone, as with `| head`: nothing to say to anyone.
  if (failure.error == EPIPE) return 1;
  return Fail(Tr("%s: cannot be written whole: %s", OutputName(invocation), ReasonOf(failure)));
}

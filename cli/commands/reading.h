// The commands that only read the data file (export, report, find, stats): the file read a block
// at a time (data/record/record_blocks.h), a first pass under the shared lock picking the
// records shown and later passes, without it, reading them again for the output; or, for a sort,
// loaded into the record table under the shared lock, whole, for reading only, in file order.
// And their output.
#ifndef VERMOLA_CLI_COMMANDS_READING_H_
#define VERMOLA_CLI_COMMANDS_READING_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line/invocation.h"
#include "cli/formats/export_formats.h"
#include "data/record/record_blocks.h"
#include "data/table/select.h"
#include "file/file.h"

// How the reading commands read the data file: the size of their blocks, how much of what find
// finds it keeps from its first pass, and whether they load the file whole instead, as a sort
// does. The tests make the first two small, to reach their edges, and hold the two ways to each
// other; the commands never change it.
struct ReadingWay {
  int64_t block_bytes = kRecordBlockBytes;
  int64_t find_kept_bytes = int64_t{16} << 20;
  bool whole = false;
};
extern ReadingWay reading_way;

// Whether the command loads the data file whole into the table rather than read it in blocks:
// to sort it, on the database (whose rows the table takes), or when reading_way says so.
bool ReadsWhole(const Invocation& invocation);

// The records a first pass picked to be shown, and the means to read them again.
struct PickedRecords {
  RecordBlocks blocks;
  RecordMarks shown;
  RecordMarks deleted;  // the records deleted when the first pass read them, where asked for
};

// Opens invocation's data file to be read in blocks and makes the first pass, handing every
// whole record to first_pass (in blocks, in file order) under the file's shared lock, which it
// then gives back. Returns 0, or the exit code of the failure it has already reported, as
// LoadForReading's.
int ReadForReading(const Invocation& invocation, RecordBlocks* blocks,
                   const TakeRecords& first_pass);

// ReadForReading whose first pass marks in *picked the records that shown takes (with
// keep_deleted, also those deleted).
using ShownTest = std::function<bool(const Applicant& record)>;
int PickForReading(const Invocation& invocation, bool keep_deleted, const ShownTest& shown,
                   PickedRecords* picked);

// PickForReading of the records that export and report show: with all, every one (and their
// deleted state kept), otherwise the live ones; of those, the selection's, if there is one.
int PickShown(const Invocation& invocation, bool all, PickedRecords* picked);

// Hands each picked record to take(record, position, deleted), in file order, deleted its state
// when the first pass read it (false unless kept). False when a read failed, which it has
// reported: the output so far stands, and the command ends with exit code 1.
using TakePicked = std::function<void(const Applicant& record, int64_t position, bool deleted)>;
[[nodiscard]] bool ForEachPicked(const Invocation& invocation, PickedRecords* picked,
                                 const TakePicked& take);

// Says that the data file could not be read; returns the exit code, 1.
int ReadFailed(const Invocation& invocation);

// Loads invocation's data file into the table in file order. Returns 0, or the exit code of the
// failure it has already reported: a missing or unreadable file, one read only in part, a
// standard stream or an output (-o) that reaches the data file.
int LoadForReading(const Invocation& invocation);

// LoadForReading, then the table sorted as --sort asks, if it does. Returns 0, or the exit code of
// the failure it has already reported.
int LoadSorted(const Invocation& invocation);

// Hides the records of the table that the selection leaves out, as the dialogue does.
void SelectLoaded(const SelectOption& option);

// The same selection's test of one record, for a first pass.
RecordSelection SelectionOf(const SelectOption& option);

// Takes the Deleted bytes out of the loaded table into the returned list, by position, and
// makes every record live: for --all, where a selection alone decides what is shown.
std::vector<uint8_t> TakeDeletedBytes();

// True when the invocation asks for CSV parted by commas without positions, under the columns'
// names and in UTF-8, which the export's own loop writes (AppendRecordRow) without an
// ExportWriter.
bool IsPlainCsv(const Invocation& invocation);

// The writer of the format that invocation asks for (with a position column for
// --positions).
ExportWriter MakeExportWriter(const Invocation& invocation);

// Creates the output file that invocation names (none, or "-": standard output). Returns 0, or
// the exit code of the failure it has already reported.
int CreateOutput(const Invocation& invocation, File* out);

// The heading over a column of find's or stats' table for a person: its name (an export's
// column, or one of stats' counts) in the user's language, CP866 as the table's cells are.
std::string ColumnHeading(std::string_view column);

// Closes the output, and says when it could not be written whole. Returns the exit code: 0, or 1
// (quietly when the reader has gone, as with `| head`).
int Finish(const Invocation& invocation, File* out);

#endif  // VERMOLA_CLI_COMMANDS_READING_H_

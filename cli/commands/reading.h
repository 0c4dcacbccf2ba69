// The commands that only read the data file (export, report, find, stats): the file loaded into
// the record table under the shared lock, whole, for reading only, in file order; and their
// output.
#ifndef VERMOLA_CLI_COMMANDS_READING_H_
#define VERMOLA_CLI_COMMANDS_READING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line/invocation.h"
#include "cli/formats/export_formats.h"
#include "file/file.h"

// Loads invocation's data file into the table in file order. Returns 0, or the exit code of the
// failure it has already reported: a missing or unreadable file, one read only in part, a
// standard stream or an output (-o) that reaches the data file.
int LoadForReading(const Invocation& invocation);

// LoadForReading, then the table sorted as --sort asks, if it does. Returns 0, or the exit code of
// the failure it has already reported.
int LoadSorted(const Invocation& invocation);

// Hides the records of the table that the selection leaves out, as the dialogue does.
void SelectLoaded(const SelectOption& option);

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

// The subcommands of vermola-data. Each runs one invocation to its end and returns the exit
// code: 0 done, 1 a data or file error (said on standard error as "vermola-data: " and the
// reason); check also returns 1 for a damaged file.
#ifndef VERMOLA_CLI_COMMANDS_H_
#define VERMOLA_CLI_COMMANDS_H_

#include <string>
#include <string_view>

#include "cli/invocation.h"

// export: the live records (every record with --all) as CSV, sorted and narrowed as asked.
int RunExport(const Invocation& invocation);

// report: the report as the interactive export writes it, for the same sort and selection.
int RunReport(const Invocation& invocation);

// import: the rows of a CSV file, every one checked, appended in one step or not at all.
int RunImport(const Invocation& invocation);

// find: the records that hold a text or match a selection, with their positions.
int RunFind(const Invocation& invocation);

// stats: the counts of the records, by the values of a key field.
int RunStats(const Invocation& invocation);

// edit: one record corrected, in an editor or by --set.
int RunEdit(const Invocation& invocation);

// undelete: a deleted record made live again.
int RunUndelete(const Invocation& invocation);

// check: what the data file holds and whether it is damaged, on standard output.
int RunCheck(const Invocation& invocation);

// Writes "vermola-data: " and reason on standard error; returns 1.
int Fail(std::string_view reason);

// The file layer's CP866 spelling of a file name as the system has it. Returns false with
// *error set when CP866 cannot spell it.
[[nodiscard]] bool LayerName(const std::string& name, std::string* cp866_name, std::string* error);

// All the bytes of a file, or of standard input for "-". Returns false with *error set (the
// name and the system's reason) when it cannot be read.
[[nodiscard]] bool ReadWholeFile(const std::string& name, std::string* bytes, std::string* error);

// Returns true when name is a regular file that can be opened for reading; otherwise false with
// *error set to the name and the reason. Never blocks (a FIFO is refused, not waited on).
[[nodiscard]] bool IsReadableDataFile(const std::string& name, std::string* error);

#endif  // VERMOLA_CLI_COMMANDS_H_

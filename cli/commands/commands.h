// The subcommands of vermola-data. Each runs one invocation to its end and returns the exit
// code: 0 done, 1 a data or file error (said on standard error as "vermola-data: " and the
// reason); check also returns 1 for a damaged file.
//
// File names are the system's bytes, as the command line gives them; only what is stored is
// CP866. Every text from outside that goes into a message is quoted (cli/encodings/quote.h).
#ifndef VERMOLA_CLI_COMMANDS_COMMANDS_H_
#define VERMOLA_CLI_COMMANDS_COMMANDS_H_

#include <span>
#include <string>
#include <string_view>

#include "cli/command_line/invocation.h"
#include "data/record/backup.h"
#include "data/record/replace.h"
#include "file/io_status.h"

// export: the live records (every record with --all) as CSV, sorted and narrowed as asked.
int RunExport(const Invocation& invocation);

// report: the report as the interactive export writes it, for the same sort and selection.
int RunReport(const Invocation& invocation);

// import: the rows of a CSV file, every one checked, added in one step or not at all.
int RunImport(const Invocation& invocation);

// find: the records that hold a text or match a selection, with their positions.
int RunFind(const Invocation& invocation);

// stats: the counts of the records, by the values of a key field.
int RunStats(const Invocation& invocation);

// edit: one record corrected, in an editor or by --set.
int RunEdit(const Invocation& invocation);

// undelete: a deleted record made live again.
int RunUndelete(const Invocation& invocation);

// backup: a consistent copy of the data file.
int RunBackup(const Invocation& invocation);

// compact: the data file without its deleted records.
int RunCompact(const Invocation& invocation);

// restore: the data file replaced by the whole records of a backup, in one step.
int RunRestore(const Invocation& invocation);

// check: what the data file holds and whether it is damaged, on standard output.
int RunCheck(const Invocation& invocation);

// database: the table applicants of VERMOLA_DATABASE made, filled from a data file, or written
// out as one (cli/commands/database_commands.cc).
int RunDatabase(const Invocation& invocation);

// A command's run function, and the name the command line gives it (cli/command_line/
// command_table.h).
using CommandRun = int (*)(const Invocation& invocation);
struct CommandRunner {
  std::string_view name;
  CommandRun run;
};

// Every command's runner, in the order of the command line's table.
std::span<const CommandRunner> Runners();

// The run function of the command named name; null for help, which main answers itself, and for a
// name that is no command.
CommandRun RunnerOf(std::string_view name);

// Writes "vermola-data: " and reason on standard error, as one line for a person
// (LineForPeople); returns 1.
int Fail(std::string_view reason);

// Writes line on standard output as one line for a person (LineForPeople), unless invocation
// is quiet: what a command ends with (what it did, what it counted), which --quiet leaves out so
// that a job from cron mails only its errors.
void SayDone(const Invocation& invocation, std::string_view line);

// The system's reason for a failure of the file layer, as a message gives it.
std::string ReasonOf(const IoFailure& failure);

// The data file at path and the system's reason for a failure on it, for a message: "vermola.dat:
// Permission denied"; a symbolic link that reaches nothing is said to be one.
std::string DataFileFailure(const std::string& path, const IoFailure& failure);

// A user for a message: "alice (uid 1001)", or "uid 1001" for one the system does not name.
std::string UserName(uid_t uid);

// What a replacement's guard stopped at, for a message before "; nothing was added" or the like:
// the data file's other names, or what the new file could not be given.
std::string GuardRefusal(const std::string& path, const ReplaceGuard& guard);

// What a backup that did not come to kDone says, rest at its end (such as "; no copy was made");
// the failure is taken from IoStatus. A refused target is said with what it is.
std::string BackupFailure(Backup backup, const BackupTarget& backup_target,
                          const std::string& rest);

// After a replacement that --force let past its guard: a warning on the standard error of what
// it found (the other names that keep the old file, what the new file was not given), if
// anything.
void WarnForced(const std::string& path, const ReplaceGuard& guard);

// Returns 0 when neither standard output nor standard error reaches the data file at path (the
// same file, however reached: a redirection, /dev/stdout); otherwise says so where it can and
// returns 1. Anything written there would go into the data file.
int RefuseStandardStreamsOnDataFile(const std::string& path);

// Returns true when name is a regular file that can be opened for reading; otherwise false with
// *error set to the name and the reason. Never blocks (a FIFO is refused, not waited on).
[[nodiscard]] bool IsReadableDataFile(const std::string& name, std::string* error);

// The two checks before a command opens the data file at path: RefuseStandardStreamsOnDataFile,
// then IsReadableDataFile. Returns 0, or the exit code of what it has said.
int CheckDataFileToOpen(const std::string& path);

// The wrong-file guard of every command that changes a data file: returns 0 when the file at path
// is missing or empty, looks like a data file (cli/survey/damage.h: IsDataFile), damaged or not, or
// force is given; otherwise says why, how to look at it with check, and then unchanged ("nothing
// was added"), and returns 1. Reads a sample, never the whole file: up to 8 pieces of 256 records
// spread over it, the first and the last among them.
int RefuseNonDataFile(const std::string& path, bool force, std::string_view unchanged);

#endif  // VERMOLA_CLI_COMMANDS_COMMANDS_H_

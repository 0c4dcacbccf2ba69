// vermola-data on the table of a PostgreSQL database (data/database/database.h), where the
// records are kept when VERMOLA_DATABASE names one and -f names no data file: the database
// command itself (init, load, dump), and what the other commands do there in place of their
// steps on the data file. The table is named "applicants" in their messages, where they name the
// data file; a failure of the database names where the server was sought and what it said.
#ifndef VERMOLA_CLI_COMMANDS_DATABASE_COMMANDS_H_
#define VERMOLA_CLI_COMMANDS_DATABASE_COMMANDS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line/invocation.h"
#include "cli/commands/corrections.h"
#include "cli/csv/csv_records.h"
#include "data/record/backup.h"
#include "file/file.h"
#include "file/io_status.h"

// True when the records are in the database.
bool OnDatabase();

// The store as messages name it: the data file's name, or "applicants".
std::string StoreName(const Invocation& invocation);

// The reason of a failure of the store: the database's, or the file layer's (ReasonOf).
std::string StoreReason(const IoFailure& failure);

// The path of name in the folder of temporary files ($TMPDIR, else /tmp), for a scratch file that
// the table's commands make beside it: they have no data file to make one beside.
std::string InTemporaryFiles(const std::string& name);

// The checks before a command opens the store: CheckDataFileToOpen for a data file, none for the
// database. Returns 0, or the exit code of what it has said.
int CheckStoreToOpen(const Invocation& invocation);

// Loads the table's records into the record table, in their order, for a reading command.
// Returns 0, or the exit code of the failure it has said.
int LoadDatabaseForReading(const Invocation& invocation);

// An import's rows, read and checked, to go into the table in one transaction: the new records
// kept aside in kept (count of them), the corrections of the rows with positions (names: the
// header's columns) planned against the table as it is then.
struct DatabaseImport {
  File* kept = nullptr;
  int64_t count = 0;
  bool positions = false;  // the CSV had a column position
  const std::vector<std::string>* names = nullptr;
  const std::vector<Correction>* corrections = nullptr;
  std::string replaced;  // "; 4 characters replaced", or empty
};

// Imports them, or with dry_run only plans the corrections. Returns the exit code; *refused gets
// the rows whose corrections the table refuses (then nothing is changed, and the caller says them).
int ImportIntoDatabase(const Invocation& invocation, const DatabaseImport& rows, bool dry_run,
                       CorrectionPlan* plan, std::vector<ImportError>* refused);

// Copies the table's records to target as backup copies a data file, to the same targets only
// (*records gets how many); kFailed with *records -1, and the database's reason in its error,
// when the table could not be read.
Backup CopyDatabaseTo(BackupTarget* target, int64_t* records);

// restore FILE on the table: every row replaced by the whole records of the data file FILE, in one
// transaction.
int RestoreDatabase(const Invocation& invocation);

// backup FILE, check and compact on the table.
int BackupDatabase(const Invocation& invocation, const std::string& target);
int CheckDatabase(const Invocation& invocation);
int CompactDatabase(const Invocation& invocation);

#endif  // VERMOLA_CLI_COMMANDS_DATABASE_COMMANDS_H_

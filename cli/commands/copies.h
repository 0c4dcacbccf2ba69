// What backup, compact and restore share: the checks before a copy is made, what a backup that
// failed says, and counts in words.
#ifndef VERMOLA_CLI_COMMANDS_COPIES_H_
#define VERMOLA_CLI_COMMANDS_COPIES_H_

#include <cstdint>
#include <string>

#include "cli/command_line/invocation.h"
#include "data/record/backup.h"

// n and the word for its count: "1 record", "3 records".
std::string Plural(int64_t n, const char* one, const char* many);

// The checks before a command that makes a file: the data file there and readable, the backup
// named (if any) not the data file itself, however reached. Returns 0, or the exit code of what
// it has said.
int PrepareCopy(const Invocation& invocation);

// What a backup that did not come to kDone says, rest at its end; the failure is taken from
// IoStatus.
std::string BackupFailure(Backup backup, const BackupTarget& backup_target,
                          const std::string& rest);

#endif  // VERMOLA_CLI_COMMANDS_COPIES_H_

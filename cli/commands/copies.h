// What backup, compact and restore share: the checks before a copy is made, and what the
// replacement of the data file came to, said.
#ifndef VERMOLA_CLI_COMMANDS_COPIES_H_
#define VERMOLA_CLI_COMMANDS_COPIES_H_

#include <string>

#include "cli/command_line/invocation.h"
#include "data/record/replace.h"
#include "file/io_status.h"

// The checks before a command that makes a file: the data file there and readable, the backup
// named (if any) not the data file itself, however reached. Returns 0, or the exit code of what
// it has said.
int PrepareCopy(const Invocation& invocation);

// Says what the replacement of the data file at path came to, for compact and restore: done (line,
// then the warnings of what --force let through), done but its directory not synced, unknown
// (the command's own words for a data file that is the old one or the new one), or nothing
// changed, with more after it. failure is the replacement's. Returns the exit code.
int SayReplacement(const Invocation& invocation, const std::string& path, const ReplaceGuard& guard,
                   Replacement done, const IoFailure& failure, const std::string& line,
                   const std::string& unknown, const std::string& more);

#endif  // VERMOLA_CLI_COMMANDS_COPIES_H_
